#pragma once

#include <QString>

// Opening a folder or an address the way the user's desktop does. One implementation per
// platform: desktop_open_linux.cpp and desktop_open_win.cpp.
namespace os
{

// Asks the desktop to open a folder or an address in its default application. On Windows a
// folder opens in Explorer, given the path exactly as held (unquoted) as its parameter.
bool openWithDesktop(const QString &pathOrUrl);

} // namespace os
