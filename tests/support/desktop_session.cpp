/*
 * Brings up Xvfb, then openbox, then trayer, and after each waits until the x11 helpers report it
 * running, because the later programs connect to the server named by the DISPLAY that startServer
 * sets. The first step that fails writes m_failure and ends the constructor, so the programs after
 * it are not started. The destructor stops whichever processes exist, tray first and server last,
 * then restores DISPLAY or unsets it if it was unset before.
 */
#include "support/desktop_session.h"

#include "support/wait_until.h"
#include "support/x11_windows.h"

#include <QFile>

using namespace std::chrono_literals;

// Both values are read before startServer overwrites DISPLAY; m_hadDisplay tells an unset variable
// apart from an empty one.
DesktopSession::DesktopSession()
    : m_previousDisplay(qgetenv("DISPLAY")), m_hadDisplay(qEnvironmentVariableIsSet("DISPLAY"))
{
    if (!startServer())
        return;
    if (!startProgram(m_windowManager, QStringLiteral("openbox"), {QStringLiteral("--sm-disable")}) ||
        !waitUntil([] { return x11::windowManagerRunning(); }, 30s)) {
        m_failure = QStringLiteral("the window manager openbox did not start on %1").arg(m_display);
        return;
    }
    if (!startProgram(m_tray, QStringLiteral("trayer"),
                      {QStringLiteral("--edge"), QStringLiteral("bottom"), QStringLiteral("--align"),
                       QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("request"),
                       QStringLiteral("--height"), QStringLiteral("24")}) ||
        !waitUntil([] { return x11::trayRunning(); }, 30s))
        m_failure = QStringLiteral("the notification area trayer did not start");
}

DesktopSession::~DesktopSession()
{
    stop(m_tray);
    stop(m_windowManager);
    stop(m_server);
    if (m_hadDisplay)
        qputenv("DISPLAY", m_previousDisplay);
    else
        qunsetenv("DISPLAY");
}

bool DesktopSession::startServer()
{
    // Display numbers 150 to 249 are tried, and any number that already has an X lock file or
    // socket is skipped.
    for (int number = 150; number < 250; ++number) {
        if (QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(number)) ||
            QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number)))
            continue;
        m_display = QStringLiteral(":%1").arg(number);
        m_server = std::make_unique<QProcess>();
        m_server->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // -noreset: the server would reset whenever its last client leaves, and a program that
        // connects just then is refused.
        m_server->start(QStringLiteral("Xvfb"), {m_display, QStringLiteral("-screen"), QStringLiteral("0"),
                                                 QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"),
                                                 QStringLiteral("tcp"), QStringLiteral("-noreset")});
        // A server that cannot be launched at all ends the search instead of moving on to another
        // number.
        if (!m_server->waitForStarted(10000)) {
            m_failure = QStringLiteral("Xvfb could not be started");
            return false;
        }
        qputenv("DISPLAY", m_display.toUtf8());
        // The wait also ends if the server exits, so a lost number does not cost the full 30 s
        // timeout.
        if (waitUntil([this] { return m_server->state() != QProcess::Running || x11::screenReady(); }, 30s) &&
            m_server->state() == QProcess::Running)
            return true;
        // Another server took the number in the meantime: try the next.
        stop(m_server);
    }
    m_failure = QStringLiteral("no free display for Xvfb");
    return false;
}

bool DesktopSession::startProgram(std::unique_ptr<QProcess> &process, const QString &program,
                                  const QStringList &arguments)
{
    process = std::make_unique<QProcess>();
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->start(program, arguments);
    // This only reports that the process started; callers check separately, with waitUntil, that
    // it runs.
    return process->waitForStarted(10000);
}

void DesktopSession::stop(std::unique_ptr<QProcess> &process)
{
    if (!process)
        return;
    process->terminate();
    // terminate asks the process to quit, kill follows if it has not ended within 10 s, and the
    // last wait lets it finish before the QProcess is destroyed.
    if (!process->waitForFinished(10000))
        process->kill();
    process->waitForFinished(10000);
    process.reset();
}
