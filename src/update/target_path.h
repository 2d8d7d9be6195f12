#pragma once

#include <QString>
#include <QUrl>
#include <optional>

// Where a listed file is written and where it is fetched from. The update list comes from the
// network, so its target names are kept inside the program folder.
namespace target_path
{

// The target path inside programFolder (which ends with a separator) for a "tofilename" whose
// backslashes and slashes both separate folders. nullopt for a name that is empty, absolute,
// starts with a drive letter, climbs out with "..", or names no file.
std::optional<QString> resolve(const QString &programFolder, const QString &tofilename);

// The folder chain to create before a name with backslashes is written ("" for a name without
// backslashes, or whose file lies directly in the program folder).
QString folderToCreate(const QString &programFolder, const QString &tofilename);

// The host's address (server_hosts::baseUrl) + "/static/" + filename, the file name as the list
// gives it: escapes and a query stay as they are; blanks, control characters, "#" and non-ASCII
// are percent-encoded. An empty address for a host that is refused.
QUrl fileUrl(const QString &fileHost, const QString &filename);

} // namespace target_path
