#include "layers/os/process_name.h"

namespace os
{

namespace
{

char16_t foldAscii(char16_t c)
{
    return (c >= u'A' && c <= u'Z') ? char16_t(c - u'A' + u'a') : c;
}

QString fileNamePart(const QString &path)
{
    return path.mid(path.lastIndexOf(u'/') + 1);
}

bool nameMatches(const QString &candidate, const QString &exeName)
{
    return !candidate.isEmpty() && (equalsIgnoringAsciiCase(candidate, exeName) ||
                                    equalsIgnoringAsciiCase(fileNamePart(candidate), exeName));
}

// The kernel keeps at most 15 bytes of the name, so a name of that length may be the start of
// a longer one and proves nothing.
constexpr qsizetype commandNameLimit = 15;

} // namespace

bool equalsIgnoringAsciiCase(const QString &a, const QString &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (foldAscii(a[i].unicode()) != foldAscii(b[i].unicode()))
            return false;
    }
    return true;
}

bool processMatches(const ProcessNames &process, const QString &exeName)
{
    if (exeName.isEmpty())
        return false;
    QString executable = process.executablePath;
    // A replaced or removed executable is still the program the process runs.
    static const QString deleted = QStringLiteral(" (deleted)");
    if (executable.endsWith(deleted))
        executable.chop(deleted.size());
    const bool commandNameComplete = process.commandName.toUtf8().size() < commandNameLimit;
    return nameMatches(executable, exeName) || nameMatches(process.firstArgument, exeName) ||
           (commandNameComplete && equalsIgnoringAsciiCase(process.commandName, exeName));
}

} // namespace os
