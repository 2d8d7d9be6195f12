#include "pavlune/window/tray_controller.h"

#include <QCoreApplication>
#include <QCursor>
#include <QEvent>
#include <QMainWindow>
#include <QMenu>
#include <QTimer>

namespace
{
// How often a hidden window looks whether the notification area has come back (a restarted
// panel forgets the icons it held).
constexpr int trayWatchMs = 2000;
} // namespace

const QString &TrayController::toolTip()
{
    static const QString tip = QStringLiteral("Quorvel餐饮管理软件");
    return tip;
}

TrayController *TrayController::install(QMainWindow *window, QMenu *popupMenu)
{
    if (auto *existing = window->findChild<TrayController *>(QString(), Qt::FindDirectChildrenOnly))
        return existing;
    return new TrayController(window, popupMenu);
}

TrayController::TrayController(QMainWindow *window, QMenu *popupMenu)
    : QObject(window), m_window(window), m_popupMenu(popupMenu), m_icon(new QSystemTrayIcon(this)),
      m_trayWatch(new QTimer(this)), m_available(&QSystemTrayIcon::isSystemTrayAvailable)
{
    setObjectName(QStringLiteral("trayController"));
    m_icon->setToolTip(toolTip());
    connect(m_icon, &QSystemTrayIcon::activated, this, &TrayController::iconActivated);
    m_trayWatch->setInterval(trayWatchMs);
    connect(m_trayWatch, &QTimer::timeout, this, &TrayController::watchTray);
    window->installEventFilter(this);
}

bool TrayController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_window)
        return QObject::eventFilter(watched, event);
    if (event->type() == QEvent::WindowActivate) {
        m_restoring = false;
    } else if (event->type() == QEvent::WindowStateChange) {
        const bool minimised = m_window->windowState() & Qt::WindowMinimized;
        if (m_restoring && event->spontaneous()) {
            // The window system may still report the minimise that hid the window while it maps
            // it again; that report is not the user's and must not hide the window once more.
            if (minimised)
                QTimer::singleShot(0, this, [this] {
                    if (m_restoring)
                        m_window->setWindowState(m_window->windowState() & ~Qt::WindowMinimized);
                });
            else
                m_restoring = false;
        } else {
            handleMinimise();
        }
    }
    return QObject::eventFilter(watched, event);
}

bool TrayController::handleMinimise()
{
    if (m_hidden)
        return true;
    if (!(m_window->windowState() & Qt::WindowMinimized) || !m_window->isVisible())
        return false;
    // Without a notification area a hidden window could not be reached again.
    if (!m_available())
        return false;
    m_icon->setIcon(m_window->windowIcon());
    m_icon->show();
    m_hidden = true;
    m_restoring = false;
    m_trayWasAvailable = true;
    m_trayWatch->start();
    m_window->hide();
    return true;
}

void TrayController::keepIconShown()
{
    m_iconKept = true;
    m_icon->setIcon(m_window->windowIcon());
    m_icon->show();
}

void TrayController::RestoreWindow()
{
    m_trayWatch->stop();
    if (!m_iconKept)
        m_icon->hide();
    m_hidden = false;
    m_restoring = true;
    // A window shown while still marked minimised would come back as a taskbar entry only.
    m_window->setWindowState(m_window->windowState() & ~Qt::WindowMinimized);
    m_window->show();
}

void TrayController::N7Click()
{
    RestoreWindow();
}

void TrayController::N8Click()
{
    RestoreWindow();
    // Ends the message loop without closing the window: QCoreApplication::quit would close every
    // window first and so run the close handler. The shell's window also stops what it waits on.
    if (!QMetaObject::invokeMethod(m_window, "endMessageLoop", Qt::DirectConnection))
        QCoreApplication::exit(0);
}

void TrayController::iconActivated(QSystemTrayIcon::ActivationReason reason)
{
    if (!m_hidden && !m_iconKept)
        return;
    if (reason == QSystemTrayIcon::Trigger)
        RestoreWindow();
    else if (reason == QSystemTrayIcon::Context)
        m_popupMenu->popup(QCursor::pos());
}

void TrayController::watchTray()
{
    const bool available = m_available();
    if (available && !m_trayWasAvailable) {
        m_icon->hide();
        m_icon->show();
    }
    m_trayWasAvailable = available;
}
