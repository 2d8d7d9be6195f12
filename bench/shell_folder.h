#pragma once

#include <QString>

class QTemporaryDir;

// Fills an empty folder with the built shell and its browser runtime, as an installed program
// folder holds them; returns the path of its pavlune.exe.
QString makeShellProgramFolder(const QTemporaryDir &folder);
