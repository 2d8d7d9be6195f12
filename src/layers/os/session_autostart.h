#pragma once

#include <QString>
#include <QStringList>

// The user's desktop session starting a program when it starts. One implementation per platform:
// session_autostart_linux.cpp (an XDG autostart entry, $XDG_CONFIG_HOME/autostart/<id>.desktop)
// and session_autostart_win.cpp (a value of the user's Run key).
namespace os::session_autostart
{

struct Entry {
    QString id;   // file name without ".desktop", or the Run key's value name
    QString name; // what the session's settings show
    QString comment;
    QStringList command; // the program, then its arguments
};

// Puts the entry in place when wanted, else takes it away; an entry that already matches is left
// untouched. False when the change could not be made.
bool match(const Entry &entry, bool wanted);

// Where the entry lives: the file's path, or the Run key's value.
QString location(const Entry &entry);

} // namespace os::session_autostart
