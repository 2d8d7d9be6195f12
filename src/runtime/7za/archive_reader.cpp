#include "runtime/7za/archive_reader.h"

#include "runtime/7za/archive_file.h"
#include "runtime/7za/expansion_limit.h"
#include "runtime/7za/item_path.h"
#include "runtime/7za/utf8_locale_scope.h"

#include <archive.h>
#include <archive_entry.h>

#include <cstring>
#include <filesystem>
#include <new>
#include <system_error>

namespace
{

constexpr int blockSize = 1 << 16;

// SECURE_NOABSOLUTEPATHS cannot be set: the paths handed to the disk writer are absolute by
// construction. checkItemPath refuses absolute item paths before they get there.
constexpr int diskOptions =
    ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SECURE_SYMLINKS;

std::string errorText(struct archive *a, const char *fallback)
{
    const char *text = archive_error_string(a);
    return text != nullptr ? text : fallback;
}

// The disk writer's own text ("Write failed") does not say why; the system's reason does.
std::string writeErrorText(struct archive *disk, const char *fallback)
{
    std::string text = errorText(disk, fallback);
    if (const int reason = archive_errno(disk); reason > 0)
        text += std::string(": ") + std::strerror(reason);
    return text;
}

std::string refusal(const std::string &item, seven_za::PathProblem problem)
{
    const char *why = problem == seven_za::PathProblem::Absolute ? "its path is absolute"
                                                                 : "it leads outside the target folder";
    return "Refused to extract \"" + item + "\": " + why;
}

std::string linkRefusal(const std::string &item, const std::string &target)
{
    return "Refused to extract \"" + item + "\": its link to \"" + target +
           "\" leads outside the target folder";
}

// Names travel as UTF-8 on every platform; the disk writer gets them in the system's own form.
const char *entryName(struct archive_entry *entry)
{
    const char *name = archive_entry_pathname_utf8(entry);
    return name != nullptr ? name : archive_entry_pathname(entry);
}

std::filesystem::path pathFromUtf8(const std::string &text)
{
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string utf8FromPath(const std::filesystem::path &path)
{
    const std::u8string text = path.generic_u8string();
    return std::string(text.begin(), text.end());
}

std::string copyData(struct archive *in, struct archive *disk)
{
    for (;;) {
        const void *block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        const int r = archive_read_data_block(in, &block, &size, &offset);
        if (r == ARCHIVE_EOF)
            return {};
        if (r != ARCHIVE_OK)
            return errorText(in, "cannot read the item's data");
        // The disk writer reports a failed or short write (a full disk, a file size limit) as a
        // mere warning: a file written only in part is a failed extraction all the same.
        if (archive_write_data_block(disk, block, size, offset) != ARCHIVE_OK)
            return writeErrorText(disk, "cannot write the item's data");
    }
}

} // namespace

SevenZaReader *ArchiveReader::create()
{
    auto *reader = new (std::nothrow) ArchiveReader;
    return reader != nullptr ? &reader->m_handle.interface : nullptr;
}

ArchiveReader::ArchiveReader()
{
    m_handle.interface.size = sizeof(SevenZaReader);
    m_handle.interface.open = &ArchiveReader::openCall;
    m_handle.interface.extractAll = &ArchiveReader::extractAllCall;
    m_handle.interface.release = &ArchiveReader::releaseCall;
    m_handle.owner = this;
}

ArchiveReader::~ArchiveReader()
{
    closeArchive();
}

ArchiveReader *ArchiveReader::self(SevenZaReader *reader)
{
    return reinterpret_cast<Handle *>(reader)->owner;
}

const char *ArchiveReader::openCall(SevenZaReader *reader, const char *archivePath)
{
    if (reader == nullptr)
        return "no reader";
    ArchiveReader *me = self(reader);
    if (archivePath == nullptr)
        return me->result("no archive path");
    try {
        Utf8LocaleScope utf8;
        return me->result(me->open(archivePath));
    } catch (const std::exception &e) {
        return me->result(e.what());
    }
}

const char *ArchiveReader::extractAllCall(SevenZaReader *reader, const char *targetFolder)
{
    if (reader == nullptr)
        return "no reader";
    ArchiveReader *me = self(reader);
    if (targetFolder == nullptr || *targetFolder == '\0')
        return me->result("no target folder");
    try {
        Utf8LocaleScope utf8;
        return me->result(me->extractAll(targetFolder));
    } catch (const std::exception &e) {
        return me->result(e.what());
    }
}

void ArchiveReader::releaseCall(SevenZaReader *reader)
{
    if (reader != nullptr)
        delete self(reader);
}

const char *ArchiveReader::result(std::string error)
{
    m_error = std::move(error);
    return m_error.empty() ? nullptr : m_error.c_str();
}

std::string ArchiveReader::readError(const std::string &reason) const
{
    return "Cannot read the archive \"" + m_path + "\": " + reason;
}

void ArchiveReader::closeArchive()
{
    if (m_archive != nullptr)
        archive_read_free(m_archive);
    m_archive = nullptr;
    m_consumed = false;
}

std::string ArchiveReader::open(const std::string &archivePath)
{
    closeArchive();
    m_path = archivePath;
    m_archive = archive_read_new();
    if (m_archive == nullptr)
        return "out of memory";
    archive_read_support_format_7zip(m_archive);
    // The system's own reason reads better than libarchive's bare "Failed to open".
    if (const std::string reason = whyArchiveFileCannotOpen(archivePath); !reason.empty()) {
        closeArchive();
        return "Cannot open the archive \"" + archivePath + "\": " + reason;
    }
    if (openArchiveFile(m_archive, archivePath, blockSize) != ARCHIVE_OK) {
        std::string error = readError(errorText(m_archive, "it cannot be opened"));
        closeArchive();
        return error;
    }
    return {};
}

std::string ArchiveReader::extractAll(const std::string &targetFolder)
{
    if (m_archive == nullptr)
        return "no archive is open";
    if (m_consumed) {
        if (std::string error = open(m_path); !error.empty())
            return error;
    }
    m_consumed = true;

    // Symbolic links in the folder's own path are resolved once here, so that the check against
    // links below covers only what the archive itself creates.
    std::error_code ec;
    std::filesystem::create_directories(pathFromUtf8(targetFolder), ec);
    if (ec)
        return "Cannot create the folder \"" + targetFolder + "\": " + ec.message();
    const std::filesystem::path root = std::filesystem::canonical(pathFromUtf8(targetFolder), ec);
    if (ec)
        return "Cannot use the folder \"" + targetFolder + "\": " + ec.message();

    // The limits are taken once, before anything is written: each item is held to them before
    // its first byte reaches the disk.
    const std::filesystem::space_info space = std::filesystem::space(root, ec);
    if (ec)
        return "Cannot use the folder \"" + targetFolder + "\": " + ec.message();
    m_availableBytes = space.available;
    m_archiveBytes = std::filesystem::file_size(pathFromUtf8(m_path), ec);
    if (ec)
        return readError(ec.message());
    m_plannedBytes = 0;

    struct archive *disk = archive_write_disk_new();
    if (disk == nullptr)
        return "out of memory";
    archive_write_disk_set_options(disk, diskOptions);
    std::string error = extractEntries(disk, utf8FromPath(root));
    // Closing applies the folders' times, deferred until their contents are written.
    if (archive_write_close(disk) != ARCHIVE_OK && error.empty())
        error = errorText(disk, "cannot finish the extraction");
    archive_write_free(disk);
    return error;
}

std::string ArchiveReader::extractEntries(struct archive *disk, const std::string &root)
{
    for (;;) {
        struct archive_entry *entry = nullptr;
        const int r = archive_read_next_header(m_archive, &entry);
        if (r == ARCHIVE_EOF)
            return {};
        if (r < ARCHIVE_WARN)
            return readError(errorText(m_archive, "it is damaged or truncated"));
        const char *rawName = entryName(entry);
        if (rawName == nullptr)
            return "An item's name cannot be read: " + errorText(m_archive, "unknown name");
        const std::string name = rawName;

        const seven_za::CheckedPath path = seven_za::checkItemPath(name);
        if (path.problem != seven_za::PathProblem::None)
            return refusal(name, path.problem);
        if (path.relative.empty())
            continue;

        if (const char *target = archive_entry_symlink_utf8(entry); target != nullptr) {
            const seven_za::CheckedPath link = seven_za::checkLinkTarget(path.relative, target);
            if (link.problem != seven_za::PathProblem::None)
                return linkRefusal(name, target);
            archive_entry_update_symlink_utf8(entry, link.relative.c_str());
        }
        if (const char *target = archive_entry_hardlink_utf8(entry); target != nullptr) {
            const seven_za::CheckedPath link = seven_za::checkItemPath(target);
            if (link.problem != seven_za::PathProblem::None || link.relative.empty())
                return linkRefusal(name, target);
            archive_entry_update_hardlink_utf8(entry, (root + '/' + link.relative).c_str());
        }
        archive_entry_update_pathname_utf8(entry, (root + '/' + path.relative).c_str());

        if (archive_entry_size_is_set(entry) && archive_entry_size(entry) > 0)
            m_plannedBytes += static_cast<std::uint64_t>(archive_entry_size(entry));
        if (std::string problem =
                seven_za::expansionProblem(m_path, m_archiveBytes, m_plannedBytes, m_availableBytes);
            !problem.empty())
            return problem;

        if (archive_write_header(disk, entry) != ARCHIVE_OK)
            return "Cannot extract \"" + name + "\": " + writeErrorText(disk, "cannot create the item");
        if (std::string error = copyData(m_archive, disk); !error.empty())
            return "Cannot extract \"" + name + "\": " + error;
        if (archive_write_finish_entry(disk) != ARCHIVE_OK)
            return "Cannot extract \"" + name + "\": " + writeErrorText(disk, "cannot finish the item");
    }
}
