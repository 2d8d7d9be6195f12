#pragma once

#include <QList>
#include <QRect>
#include <QString>
#include <cstdint>

// Looks at the windows of other processes on the test's X server, the way a user would see them.
namespace x11
{

using Window = std::uint32_t;

// Mapped top-level windows whose _NET_WM_PID is pid (with a window manager: the windows it
// manages, whose frames are the root's children).
QList<Window> visibleWindowsOf(qint64 pid);
QString title(Window window); // _NET_WM_NAME, as UTF-8
// The window's inside, with its position on the screen.
QRect geometry(Window window);
// Asks the window to close, as a window manager's close box does (WM_DELETE_WINDOW).
void requestClose(Window window);

// Whether the window manager keeps the window maximised (_NET_WM_STATE).
bool maximised(Window window);
bool screenReady(); // the X server of DISPLAY answers
bool windowManagerRunning();
bool trayRunning(); // a notification area owns the system tray selection

// Mapped windows of pid embedded into another program's window (tray icons).
QList<Window> embeddedWindowsOf(qint64 pid);

} // namespace x11
