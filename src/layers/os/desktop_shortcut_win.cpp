/*
 * Builds a shell link to the target, with native separators, and saves it in the desktop folder.
 */
#include "layers/os/desktop_shortcut.h"

#include "layers/os/win32/shell.h"

#include <QDir>

namespace os
{

QString desktopFolder()
{
    return QDir::fromNativeSeparators(QString::fromStdWString(win32::desktopDirectory()));
}

QString desktopShortcutFileName(const DesktopShortcut &shortcut)
{
    return shortcut.name + QStringLiteral(".lnk");
}

bool createDesktopShortcut(const DesktopShortcut &shortcut)
{
    const QString folder = desktopFolder();
    // Without a desktop folder nothing is written.
    if (folder.isEmpty())
        return false;
    // A shell link shows the first icon of the program it starts.
    win32::ShellLink link;
    link.target = QDir::toNativeSeparators(shortcut.target).toStdWString();
    link.workingFolder = QDir::toNativeSeparators(shortcut.workingFolder).toStdWString();
    link.description = shortcut.description.toStdWString();
    // The icon is taken from the target itself, so iconPath is ignored here.
    link.iconFile = link.target;
    link.iconIndex = 0;
    const QString path = QDir(folder).filePath(desktopShortcutFileName(shortcut));
    // Saving under the same name replaces any link already there.
    return win32::saveShellLink(link, QDir::toNativeSeparators(path).toStdWString());
}

} // namespace os
