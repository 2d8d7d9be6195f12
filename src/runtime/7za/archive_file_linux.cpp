#include "runtime/7za/archive_file.h"

#include <archive.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

std::string whyArchiveFileCannotOpen(const std::string &utf8Path)
{
    std::FILE *file = std::fopen(utf8Path.c_str(), "rb");
    if (file == nullptr)
        return std::strerror(errno);
    std::fclose(file);
    return {};
}

int openArchiveFile(struct archive *archive, const std::string &utf8Path, std::size_t blockSize)
{
    return archive_read_open_filename(archive, utf8Path.c_str(), blockSize);
}
