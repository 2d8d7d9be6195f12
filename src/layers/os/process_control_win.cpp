/*
 * Passes each process call on to the win32 layer, turning Qt strings into wide strings.
 */
#include "layers/os/process_control.h"

#include "layers/os/win32/processes.h"

#include <QDir>

namespace os
{

void runHidden(const QString &commandLine)
{
    win32::runHidden(commandLine.toStdWString());
}

void endProcess(const QString &exeName)
{
    win32::endProcess(exeName.toStdWString());
}

bool startProgram(const QString &path, const QStringList &arguments, const QString &workingFolder)
{
    // Paths get backslashes, and arguments are joined by single blanks without quotes, so the
    // arguments "a b" and "c" become "a b c".
    return win32::shellExecute(L"open", QDir::toNativeSeparators(path).toStdWString(),
                               arguments.join(u' ').toStdWString(),
                               QDir::toNativeSeparators(workingFolder).toStdWString());
}

} // namespace os
