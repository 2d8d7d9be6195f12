/*
 * Builds Desktop Entry text: escapeValue escapes a string value, execArgument quotes one Exec
 * argument, and text and autostartText put the keys together, running every value, Exec included,
 * through escapeValue last.
 */
#include "layers/os/desktop_entry.h"

namespace os::desktop_entry
{

QString escapeValue(const QString &value)
{
    QString escaped;
    escaped.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c == u'\\')
            escaped += QStringLiteral("\\\\");
        else if (c == u'\n')
            escaped += QStringLiteral("\\n");
        else if (c == u'\r')
            escaped += QStringLiteral("\\r");
        else if (c == u'\t')
            escaped += QStringLiteral("\\t");
        else if (c == u' ' && i == 0)
            escaped += QStringLiteral("\\s");
        else
            escaped += c;
    }
    return escaped;
}

QString execArgument(const QString &argument)
{
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    // An empty argument is quoted, so that it still counts as one argument, "".
    bool needsQuotes = argument.isEmpty();
    for (const QChar c : argument)
        needsQuotes = needsQuotes || reserved.contains(c);
    QString result;
    for (const QChar c : argument) {
        // Percent signs are doubled even when the argument is unquoted, as Exec reads % as a field
        // code.
        if (c == u'%')
            result += QStringLiteral("%%");
        else if (needsQuotes && (c == u'"' || c == u'`' || c == u'$' || c == u'\\'))
            result += QLatin1Char('\\') + c;
        else
            result += c;
    }
    // Example: a$b becomes "a\$b", and escapeValue later doubles that backslash, giving "a\\$b" in
    // the file.
    return needsQuotes ? QLatin1Char('"') + result + QLatin1Char('"') : result;
}

QString text(const DesktopShortcut &shortcut)
{
    QString entry = QStringLiteral("[Desktop Entry]\nType=Application\nVersion=1.0\n");
    // Name is always written, even when empty; Comment, Path and Icon only when given.
    entry += QStringLiteral("Name=") + escapeValue(shortcut.name) + u'\n';
    if (!shortcut.description.isEmpty())
        entry += QStringLiteral("Comment=") + escapeValue(shortcut.description) + u'\n';
    // The target is one argument: no arguments follow it.
    entry += QStringLiteral("Exec=") + escapeValue(execArgument(shortcut.target)) + u'\n';
    if (!shortcut.workingFolder.isEmpty())
        entry += QStringLiteral("Path=") + escapeValue(shortcut.workingFolder) + u'\n';
    if (!shortcut.iconPath.isEmpty())
        entry += QStringLiteral("Icon=") + escapeValue(shortcut.iconPath) + u'\n';
    entry += QStringLiteral("Terminal=false\n");
    return entry;
}

QString autostartText(const QString &name, const QString &comment, const QStringList &command)
{
    QStringList exec;
    for (const QString &argument : command)
        exec += execArgument(argument);
    QString entry = QStringLiteral("[Desktop Entry]\nType=Application\nVersion=1.0\n");
    entry += QStringLiteral("Name=") + escapeValue(name) + u'\n';
    // Unlike text(), Comment is written even when empty.
    entry += QStringLiteral("Comment=") + escapeValue(comment) + u'\n';
    entry += QStringLiteral("Exec=") + escapeValue(exec.join(u' ')) + u'\n';
    entry += QStringLiteral("Terminal=false\nX-GNOME-Autostart-enabled=true\n");
    return entry;
}

} // namespace os::desktop_entry
