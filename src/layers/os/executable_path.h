#pragma once

#include <QString>

// The running program's own file. One implementation per platform: executable_path_linux.cpp
// and executable_path_win.cpp.
namespace os
{

// The full path of the executable this process runs, links resolved; empty text when the
// system does not tell.
QString executablePath();

} // namespace os
