#pragma once

#include <QString>

namespace os
{

// What the system tells about one running process, as far as it could be read (a field that
// could not be read is empty).
struct ProcessNames {
    QString executablePath; // target of the executable link, may end in " (deleted)"
    QString commandName;    // the kernel's short name, cut to 15 bytes
    QString firstArgument;  // the name the process was started under
};

// Equality where only A to Z and a to z are taken as the same letter; every other character
// must match exactly.
bool equalsIgnoringAsciiCase(const QString &a, const QString &b);

// Whether a process counts as running the executable of that name: its executable's file name
// or its executable name as a whole equals it, ignoring the case of a to z. An empty name
// matches nothing.
bool processMatches(const ProcessNames &process, const QString &exeName);

} // namespace os
