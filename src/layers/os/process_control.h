#pragma once

#include <QString>
#include <QStringList>

// Starting and ending processes. One implementation per platform: process_control_linux.cpp
// and process_control_win.cpp.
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
// (empty: the current one). On Windows the shell starts it (verb "open", a normal window) and the
// arguments are joined by blanks as given, unquoted. False when it could not be started.
bool startProgram(const QString &path, const QStringList &arguments = {}, const QString &workingFolder = {});

} // namespace os
