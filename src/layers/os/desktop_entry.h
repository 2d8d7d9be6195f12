#pragma once

#include "layers/os/desktop_shortcut.h"

#include <QString>
#include <QStringList>

// The text of a freedesktop launcher (Desktop Entry format): pure, for the Linux shortcut.
namespace os::desktop_entry
{

// A value of type string: backslash, line breaks and tabs escaped, a leading blank as \s.
QString escapeValue(const QString &value);

// One argument of the Exec key: quoted when it holds a reserved character, with the quoting
// escapes, and every percent sign doubled; the result still needs escapeValue.
QString execArgument(const QString &argument);

// The whole launcher: [Desktop Entry], Type=Application, Name, Comment, Exec, Path, Icon.
QString text(const DesktopShortcut &shortcut);

// An entry of the session's autostart folder that runs command (program, then its arguments).
QString autostartText(const QString &name, const QString &comment, const QStringList &command);

} // namespace os::desktop_entry
