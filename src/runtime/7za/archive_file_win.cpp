#include "runtime/7za/archive_file.h"

#include <archive.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <windows.h>

namespace
{

std::wstring widePath(const std::string &utf8Path)
{
    const int size = MultiByteToWideChar(CP_UTF8, 0, utf8Path.data(), int(utf8Path.size()), nullptr, 0);
    std::wstring path(std::size_t(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8Path.data(), int(utf8Path.size()), path.data(), size);
    return path;
}

} // namespace

std::string whyArchiveFileCannotOpen(const std::string &utf8Path)
{
    std::FILE *file = _wfopen(widePath(utf8Path).c_str(), L"rb");
    if (file == nullptr)
        return std::strerror(errno);
    std::fclose(file);
    return {};
}

int openArchiveFile(struct archive *archive, const std::string &utf8Path, std::size_t blockSize)
{
    return archive_read_open_filename_w(archive, widePath(utf8Path).c_str(), blockSize);
}
