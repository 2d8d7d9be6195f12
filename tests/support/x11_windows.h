#pragma once

#include <QList>
#include <QRect>
#include <QString>
#include <cstdint>

// Looks at the windows of other processes on the test's X server, the way a user would see them.
namespace x11 {

using Window = std::uint32_t;

// Mapped top-level windows whose _NET_WM_PID is pid.
QList<Window> visibleWindowsOf(qint64 pid);
QString title(Window window); // _NET_WM_NAME, as UTF-8
QRect geometry(Window window);
// Asks the window to close, as a window manager's close box does (WM_DELETE_WINDOW).
void requestClose(Window window);

} // namespace x11
