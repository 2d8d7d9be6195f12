/*
 * Keeps an XDG autostart file in step with whether the entry is wanted. location gives the file's
 * path under the user's config folder. match either removes that file, or renders the entry's
 * desktop-entry text, compares it byte for byte with what is on disk and writes only when they
 * differ, creating the autostart folder first.
 */
#include "layers/os/session_autostart.h"

#include "layers/os/desktop_entry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace os::session_autostart
{

QString location(const Entry &entry)
{
    // $XDG_CONFIG_HOME, else ~/.config.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/autostart/") + entry.id + QStringLiteral(".desktop");
}

bool match(const Entry &entry, bool wanted)
{
    const QString path = location(entry);
    // Not wanted: a file that is already missing counts as success; otherwise the result is
    // whether the removal worked.
    if (!wanted)
        return !QFileInfo::exists(path) || QFile::remove(path);
    const QByteArray text = desktop_entry::autostartText(entry.name, entry.comment, entry.command).toUtf8();
    QFile current(path);
    // A missing or unreadable file just fails to open and falls through to a write; equal bytes
    // mean nothing on disk is touched.
    if (current.open(QIODevice::ReadOnly) && current.readAll() == text)
        return true;
    // The read handle is closed before QSaveFile replaces the same path.
    current.close();
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    // QSaveFile writes to a temporary file and renames it over the path on commit, so a failed or
    // short write leaves the old file in place; all three steps must succeed.
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size() && file.commit();
}

} // namespace os::session_autostart
