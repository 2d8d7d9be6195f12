#pragma once

#include <QString>

// Unpacks programFolder + name + ".7z" into the folder programFolder + name with the archive
// library "7za.dll" of the program folder: sub-folders are created, existing files replaced.
// Throws std::runtime_error with "Error loading library 7za.dll" when the library cannot be
// loaded, "7za.dll is not a 7z library" when it is not ours, and the reader's own text for a
// missing or damaged archive, a failed extraction or an item refused for leaving the folder.
void un7z(const QString &programFolder, const QString &name);
