#pragma once

#include <string>
#include <string_view>

// Starting and ending processes with Win32, without Qt: the work behind process_control_win.cpp
// and desktop_open_win.cpp.
namespace os::win32
{

// Equality where only A to Z and a to z count as the same letter (the rule of process_name.h).
bool equalsIgnoringAsciiCase(std::wstring_view a, std::wstring_view b);

// Whether a process snapshot's executable name names that executable: its file-name part or the
// whole name equals it, ignoring the case of a to z. An empty name matches nothing.
bool exeNameMatches(std::wstring_view snapshotName, std::wstring_view exeName);

// Terminates, with exit code 0 and without waiting, every process in a tool-help snapshot whose
// executable name matches; never this process. Failures are ignored.
void endProcess(const std::wstring &exeName);

// Creates the process for the command line exactly as given: hidden window, no console window,
// the null device as standard input, output and error, no other handle of ours inherited, our
// environment and current folder. Returns at once; a program that cannot be started is not
// reported. Throws std::runtime_error with the system's message (UTF-8) only when the null device
// cannot be opened.
void runHidden(const std::wstring &commandLine);

// Asks the shell to run file with the verb (empty: the default verb), the parameters as one
// text and the working folder (empty: none), in a normal window. False when the shell refuses.
bool shellExecute(const std::wstring &verb, const std::wstring &file, const std::wstring &parameters,
                  const std::wstring &folder);

} // namespace os::win32
