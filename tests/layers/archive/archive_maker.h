#pragma once

#include <QString>

#include <string>
#include <vector>

// Test archives: written item by item with libarchive (names stored exactly as given, hostile
// ones included) or packed from a folder by the 7z tool.
struct ArchiveItem {
    enum class Kind { File, Folder, Symlink };
    std::string path;
    std::string content;
    Kind kind = Kind::File;
    std::string linkTarget;
};

// Returns an empty text on success, otherwise what went wrong.
QString write7zWithLibarchive(const QString &archivePath, const std::vector<ArchiveItem> &items);
QString pack7zWithTool(const QString &archivePath, const QString &sourceFolder);
