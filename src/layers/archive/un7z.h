#pragma once

#include <QString>

// Unpacks programFolder + name + ".7z" into the folder programFolder + name with the archive
// library "7za.dll" of the program folder: sub-folders are created, existing files replaced, files
// the archive lacks kept. All or nothing: the items are written into a staging folder beside the
// target first and moved into place only when every one of them was written whole; lastItem (a
// path inside the target folder, or empty) is moved after all others, so that its presence marks
// a complete unpack. On any failure the staging folder is removed and nothing of the archive
// reaches the target folder.
// Throws std::runtime_error with "Error loading library 7za.dll" when the library cannot be
// loaded, "7za.dll is not a 7z library" when it is not ours, and the reader's own text for a
// missing or damaged archive, a failed write, an archive that would expand beyond the free disk
// space or a sane size, or an item refused for leaving the folder.
void un7z(const QString &programFolder, const QString &name, const QString &lastItem = QString());

// The staging folder of un7z for the target name: programFolder + name + ".unpacking".
QString un7zStagingFolder(const QString &programFolder, const QString &name);

// Removes the staging folder that a program ended during un7z left behind.
void removeUnpackLeftovers(const QString &programFolder, const QString &name);
