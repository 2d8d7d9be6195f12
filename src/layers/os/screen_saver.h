#pragma once

#include <QString>
#include <cstdint>

// Holds the screen saver and the screen's blanking off while it lives. One implementation per
// platform: screen_saver_linux.cpp (the desktop's org.freedesktop.ScreenSaver Inhibit over D-Bus,
// else xdg-screensaver suspend on the window) and screen_saver_win.cpp (SetThreadExecutionState).
namespace os
{

class ScreenSaverHold
{
public:
    // window: the native id of the window the hold is for; reason: what the desktop may show.
    ScreenSaverHold(std::uintptr_t window, const QString &reason);
    ~ScreenSaverHold();
    ScreenSaverHold(const ScreenSaverHold &) = delete;
    ScreenSaverHold &operator=(const ScreenSaverHold &) = delete;

    // How the screen is held: "dbus", "xdg-screensaver", or empty when it could not be.
    const QString &how() const { return m_how; }

private:
    std::uintptr_t m_window;
    std::uint32_t m_cookie = 0;
    QString m_how;
};

} // namespace os
