#pragma once

#include "abi/seven_za_abi.h"

#include <cstdint>
#include <string>

struct archive;

// The 7z reader that CreateObject hands out: the caller holds a pointer to m_handle, whose C
// structure comes first and whose second member leads back to this object.
class ArchiveReader
{
public:
    static SevenZaReader *create();

private:
    ArchiveReader();
    ~ArchiveReader();
    ArchiveReader(const ArchiveReader &) = delete;
    ArchiveReader &operator=(const ArchiveReader &) = delete;

    static ArchiveReader *self(SevenZaReader *reader);
    static const char *openCall(SevenZaReader *reader, const char *archivePath);
    static const char *extractAllCall(SevenZaReader *reader, const char *targetFolder);
    static void releaseCall(SevenZaReader *reader);

    // Each returns an empty text on success, the error otherwise.
    std::string open(const std::string &archivePath);
    std::string extractAll(const std::string &targetFolder);
    std::string extractEntries(struct archive *disk, const std::string &targetFolder);
    std::string readError(const std::string &reason) const;
    void closeArchive();
    const char *result(std::string error);

    struct Handle {
        SevenZaReader interface;
        ArchiveReader *owner;
    };

    Handle m_handle;
    struct archive *m_archive = nullptr;
    std::string m_path;
    // libarchive reads an archive once from start to end; a second extraction reopens it.
    bool m_consumed = false;
    std::string m_error;
    // The limits of the extraction under way (see expansion_limit.h).
    std::uint64_t m_archiveBytes = 0;
    std::uint64_t m_availableBytes = 0;
    std::uint64_t m_plannedBytes = 0;
};
