#pragma once

#include <QString>
#include <QStringList>

// The operating system's services that the programs use. One implementation per platform:
// os_linux.cpp here, os_win.cpp for Windows.
namespace os
{

// Starts the command line detached, without a visible window or kept standard streams, and
// returns at once. The first token may be a double-quoted path holding blanks. A program that
// cannot be started is not reported; throws std::runtime_error only when the standard streams
// for the child cannot be set up.
void runHidden(const QString &commandLine);

// Terminates every process whose executable file name, or whose name as a whole, equals the
// given name without regard to the case of a to z; never this process. Failures are ignored.
void endProcess(const QString &exeName);

// Starts a program by its full path with arguments, detached, in the given working folder
// (empty: the current one). False when it could not be started.
bool startProgram(const QString &path, const QStringList &arguments = {}, const QString &workingFolder = {});

// Asks the desktop to open a folder or an address in its default application.
bool openWithDesktop(const QString &pathOrUrl);

} // namespace os
