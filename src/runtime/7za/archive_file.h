#pragma once

#include <cstddef>
#include <string>

struct archive;

// Opening the archive file by the UTF-8 path that crosses the library's interface. One
// implementation per platform: archive_file_linux.cpp, and archive_file_win.cpp, which hands the
// system wide paths so that names outside the ANSI code page work.

// The system's reason why the file cannot be opened for reading; empty text when it can.
std::string whyArchiveFileCannotOpen(const std::string &utf8Path);

// libarchive's archive_read_open_filename for that path; returns libarchive's status.
int openArchiveFile(struct archive *archive, const std::string &utf8Path, std::size_t blockSize);
