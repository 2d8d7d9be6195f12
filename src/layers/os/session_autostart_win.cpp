/*
 * Keeps one value of the current user's Run key in step with the entry through QSettings' native
 * registry format. commandLine turns the entry's command into the value's text. match writes that
 * text only when the stored text differs, removes the value only when it is present, and after a
 * sync reports success from QSettings' status.
 */
#include "layers/os/session_autostart.h"

#include <QDir>
#include <QSettings>

namespace os::session_autostart
{

namespace
{
const QString runKey = QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run");

// The Run key's value is a command line: the program in double quotes, arguments as given.
QString commandLine(const QStringList &command)
{
    // An empty command gives empty text, which match then stores as the value as it is.
    if (command.isEmpty())
        return {};
    // Only the program is quoted and given backslashes. For example, {"C:/Apps/q.exe", "--tray"}
    // becomes C:\Apps\q.exe in double quotes, then a space and --tray; the arguments are joined
    // unquoted.
    QStringList parts{QLatin1Char('"') + QDir::toNativeSeparators(command.first()) + QLatin1Char('"')};
    parts += command.mid(1);
    return parts.join(QLatin1Char(' '));
}
} // namespace

QString location(const Entry &entry)
{
    return runKey + QLatin1Char('\\') + entry.id;
}

bool match(const Entry &entry, bool wanted)
{
    QSettings run(runKey, QSettings::NativeFormat);
    const QString value = commandLine(entry.command);
    // Both early returns skip the write and the sync, so an entry already in the wanted state
    // leaves the registry untouched.
    if (wanted && run.value(entry.id).toString() == value)
        return true;
    if (!wanted && !run.contains(entry.id))
        return true;
    if (wanted)
        run.setValue(entry.id, value);
    else
        run.remove(entry.id);
    // sync flushes the change, so status can report whether the registry write failed.
    run.sync();
    return run.status() == QSettings::NoError;
}

} // namespace os::session_autostart
