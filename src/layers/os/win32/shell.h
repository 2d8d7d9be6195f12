#pragma once

#include <optional>
#include <string>

// Shell links and the desktop folder with Win32 and COM, without Qt: the work behind
// desktop_shortcut_win.cpp.
namespace os::win32
{

struct ShellLink {
    std::wstring target;
    std::wstring workingFolder;
    std::wstring description;
    std::wstring iconFile;
    int iconIndex = 0;
};

// The current user's desktop folder (CSIDL_DESKTOPDIRECTORY) as a file-system path; empty text
// when the system does not tell.
std::wstring desktopDirectory();

// Writes a shell link (.lnk) with the system's shell link object, replacing a file of that name.
// No arguments, hot key or show command are set. False when any step fails.
bool saveShellLink(const ShellLink &link, const std::wstring &linkPath);

// Reads a shell link back through the same object; nothing when it cannot be loaded.
std::optional<ShellLink> readShellLink(const std::wstring &linkPath);

} // namespace os::win32
