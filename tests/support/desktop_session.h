#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <memory>

// A user's desktop of its own for one test: an X server (Xvfb), the window manager openbox and
// the notification area trayer. While it lives, DISPLAY points at it, so that the programs the
// test starts and the x11 helpers see that desktop; the test program's own windows stay where
// they were.
class DesktopSession
{
public:
    DesktopSession();
    ~DesktopSession();
    DesktopSession(const DesktopSession &) = delete;
    DesktopSession &operator=(const DesktopSession &) = delete;

    // Empty when all three run, else what is missing.
    const QString &failure() const { return m_failure; }
    const QString &display() const { return m_display; }

private:
    bool startServer();
    bool startProgram(std::unique_ptr<QProcess> &process, const QString &program,
                      const QStringList &arguments);
    static void stop(std::unique_ptr<QProcess> &process);

    QString m_failure;
    QString m_display;
    QByteArray m_previousDisplay;
    bool m_hadDisplay = false;
    std::unique_ptr<QProcess> m_server;
    std::unique_ptr<QProcess> m_windowManager;
    std::unique_ptr<QProcess> m_tray;
};
