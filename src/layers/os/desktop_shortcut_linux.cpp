#include "layers/os/desktop_shortcut.h"

#include "layers/os/desktop_entry.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>

namespace os
{

QString desktopFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
}

QString desktopShortcutFileName(const DesktopShortcut &shortcut)
{
    return shortcut.name + QStringLiteral(".desktop");
}

bool createDesktopShortcut(const DesktopShortcut &shortcut)
{
    const QString folder = desktopFolder();
    if (folder.isEmpty() || !QDir().mkpath(folder))
        return false;
    const QString path = QDir(folder).filePath(desktopShortcutFileName(shortcut));

    // Written beside the target and renamed over it, so that an existing launcher is replaced
    // whole or stays as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(desktop_entry::text(shortcut).toUtf8());
    if (!file.commit())
        return false;
    // Desktops start only launchers that are executable.
    if (!QFile::setPermissions(path, QFile::permissions(path) | QFile::ExeOwner | QFile::ExeGroup |
                                         QFile::ExeOther))
        return false;

    // Some desktops (GNOME's file manager) also want the launcher marked trusted; where that
    // cannot be done the launcher still works after the user allows it once.
    const QString gio = QStandardPaths::findExecutable(QStringLiteral("gio"));
    if (!gio.isEmpty()) {
        QProcess process;
        process.setProgram(gio);
        process.setArguments(
            {QStringLiteral("set"), path, QStringLiteral("metadata::trusted"), QStringLiteral("true")});
        process.setStandardInputFile(QProcess::nullDevice());
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
        process.startDetached();
    }
    return true;
}

} // namespace os
