#pragma once

#include <QString>

// cef79.7z, the browser runtime as the component server hands it out: the program folder's
// cef79 folder packed as 7z with libarchive, its items named relative to cef79 (the shell
// unpacks them into cef79), without a run's browser profile.
namespace release_tool
{

// Returns an empty text on success, else what went wrong.
QString packRuntimeArchive(const QString &cef79Folder, const QString &archivePath);

} // namespace release_tool
