#pragma once

#include <QString>

// Starts a command line with no window and no standard streams kept, and returns at once; a
// path holding blanks goes between double quotes. A program that cannot be started is not
// reported; std::runtime_error with the system's message when the child's streams cannot be
// set up.
void RunHidden(const QString &commandLine);
