#pragma once

#include <QString>

namespace os
{

// A shortcut to a program on the user's desktop: a freedesktop launcher on Linux, a shell link
// on Windows.
struct DesktopShortcut {
    QString name;          // file name without extension, also the shown name
    QString target;        // full path of the program
    QString workingFolder; // the folder the program starts in
    QString description;
    QString iconPath; // an image file for the Linux launcher, empty for none; a shell link shows
                      // the first icon of its target
};

// The user's desktop folder as the desktop reports it.
QString desktopFolder();

// Writes the shortcut into the desktop folder, replacing one of the same name in one step. False
// when it could not be written.
bool createDesktopShortcut(const DesktopShortcut &shortcut);

// The shortcut's file name in the desktop folder.
QString desktopShortcutFileName(const DesktopShortcut &shortcut);

} // namespace os
