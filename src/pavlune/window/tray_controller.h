#pragma once

#include <QObject>
#include <QSystemTrayIcon>
#include <functional>

class QMainWindow;
class QMenu;
class QTimer;

// Hides the main window to the notification area on minimise and brings it back from there.
// The icon is present exactly while the window is hidden this way.
class TrayController : public QObject
{
    Q_OBJECT
public:
    using Availability = std::function<bool()>;

    // The window's controller, created on first use and bound to the window's minimise; later
    // calls return the same object. The window connects its tray menu's items to N7Click and N8Click.
    static TrayController *install(QMainWindow *window, QMenu *popupMenu);

    // Whether the desktop has a notification area now (tests replace the system's answer).
    void setTrayAvailability(Availability availability) { m_available = std::move(availability); }

    // For a window that has just been minimised: hides it and shows the icon. False, and the
    // window stays minimised as usual, when there is no notification area to come back from.
    bool handleMinimise();

    // Removes the icon and shows the window again, which runs its show sequence in full.
    void RestoreWindow();

    // The kiosk's window cannot be minimised: the icon stays from now on, for its menu's
    // "退出软件", and a click on it brings the window to the front.
    void keepIconShown();

    bool hiddenToTray() const { return m_hidden; }
    QSystemTrayIcon *icon() const { return m_icon; }

    static const QString &toolTip();

public Q_SLOTS:
    void N7Click();
    void N8Click();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    TrayController(QMainWindow *window, QMenu *popupMenu);
    void iconActivated(QSystemTrayIcon::ActivationReason reason);
    void watchTray();

    QMainWindow *m_window;
    QMenu *m_popupMenu;
    QSystemTrayIcon *m_icon;
    QTimer *m_trayWatch;
    Availability m_available;
    bool m_hidden = false;
    bool m_trayWasAvailable = false;
    bool m_restoring = false; // shown again, not yet active
    bool m_iconKept = false;
};
