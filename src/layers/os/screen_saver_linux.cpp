/*
 * Holds off the screen saver for a window by one of two routes, tried in order: the session bus's
 * org.freedesktop.ScreenSaver Inhibit call, whose cookie is kept, else a detached xdg-screensaver
 * suspend on the window id. The constructor records the route taken in m_how, and the destructor
 * reads it to undo the same route, UnInhibit with the cookie or xdg-screensaver resume; when
 * neither route worked it does nothing.
 */
#include "layers/os/screen_saver.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QLoggingCategory>
#include <QProcess>

namespace os
{

namespace
{
Q_LOGGING_CATEGORY(lcScreen, "quorvel.os.screen")

const QString service = QStringLiteral("org.freedesktop.ScreenSaver");
const QString path = QStringLiteral("/org/freedesktop/ScreenSaver");

// The window id in hexadecimal after 0x, as it is passed to xdg-screensaver: 4660 gives 0x1234.
QString windowArgument(std::uintptr_t window)
{
    return QStringLiteral("0x") + QString::number(quint64(window), 16);
}
} // namespace

ScreenSaverHold::ScreenSaverHold(std::uintptr_t window, const QString &reason) : m_window(window)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        QDBusInterface screenSaver(service, path, service, bus);
        const QDBusReply<uint> cookie =
            screenSaver.call(QStringLiteral("Inhibit"), QStringLiteral("Quorvel"), reason);
        // An invalid reply, from a missing service or an error, falls through to xdg-screensaver.
        if (cookie.isValid()) {
            m_cookie = cookie.value();
            m_how = QStringLiteral("dbus");
            qCInfo(lcScreen) << "screen saver held off through org.freedesktop.ScreenSaver";
            return;
        }
    }
    // Without the desktop's interface: xdg-utils turns the X server's saver and DPMS off for as
    // long as the window exists, and back on after.
    if (QProcess::startDetached(QStringLiteral("xdg-screensaver"),
                                {QStringLiteral("suspend"), windowArgument(window)})) {
        m_how = QStringLiteral("xdg-screensaver");
        qCInfo(lcScreen) << "screen saver held off through xdg-screensaver";
        return;
    }
    qCWarning(lcScreen)
        << "the screen saver cannot be held off: no org.freedesktop.ScreenSaver, no xdg-screensaver";
}

ScreenSaverHold::~ScreenSaverHold()
{
    if (m_how == QLatin1String("dbus")) {
        QDBusInterface screenSaver(service, path, service, QDBusConnection::sessionBus());
        // The reply is not checked, so a failed release goes unreported.
        screenSaver.call(QStringLiteral("UnInhibit"), m_cookie);
    } else if (m_how == QLatin1String("xdg-screensaver")) {
        QProcess::startDetached(QStringLiteral("xdg-screensaver"),
                                {QStringLiteral("resume"), windowArgument(m_window)});
    }
}

} // namespace os
