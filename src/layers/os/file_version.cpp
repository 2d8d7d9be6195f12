/*
 * Reads the file version and description out of an executable's bytes. readFixedInfo tries the
 * Windows version resource first, then the "fileversion" section of an ELF file; both end at the
 * same 52-byte fixed information, whose two 32-bit words versionText splits into four 16-bit
 * parts. All reads go through Bytes, which returns no value when a range lies outside the buffer.
 * withMappedFile maps a regular file and runs the reader on it while the mapping lasts.
 */
#include "layers/os/file_version.h"

#include <QFile>
#include <QFileInfo>
#include <cstdint>
#include <cstring>
#include <optional>

namespace
{

constexpr std::uint32_t fixedInfoSignature = 0xFEEF04BDu;
constexpr std::uint64_t fixedInfoSize = 52;

// Bounded reads from untrusted bytes: every access checks its range first, so hostile offsets
// and counts end in "absent", never in a read outside the buffer.
class Bytes
{
public:
    // bigEndian chooses the byte order of every read; the ELF reader sets it from the file's
    // encoding byte.
    Bytes(const unsigned char *data, std::uint64_t size, bool bigEndian = false)
        : m_data(data), m_size(size), m_bigEndian(bigEndian)
    {
    }

    std::uint64_t size() const { return m_size; }
    bool contains(std::uint64_t offset, std::uint64_t count) const
    {
        // Written as count against the room left, so offset plus count is never computed and
        // cannot wrap. Example: offset beyond size gives false at once.
        return offset <= m_size && count <= m_size - offset;
    }

    std::optional<std::uint16_t> u16(std::uint64_t offset) const { return read<std::uint16_t>(offset, 2); }
    std::optional<std::uint32_t> u32(std::uint64_t offset) const { return read<std::uint32_t>(offset, 4); }
    std::optional<std::uint64_t> u64(std::uint64_t offset) const { return read<std::uint64_t>(offset, 8); }

    // Unchecked: callers call contains() first for the whole range they read.
    const unsigned char *at(std::uint64_t offset) const { return m_data + offset; }
    bool bigEndian() const { return m_bigEndian; }

private:
    template <typename T> std::optional<T> read(std::uint64_t offset, unsigned count) const
    {
        if (!contains(offset, count))
            return std::nullopt;
        T value = 0;
        for (unsigned i = 0; i < count; ++i) {
            // Example: bytes 01 02 read as 0x0201 little-endian and 0x0102 big-endian.
            const unsigned shift = m_bigEndian ? 8 * (count - 1 - i) : 8 * i;
            value |= static_cast<T>(static_cast<T>(m_data[offset + i]) << shift);
        }
        return value;
    }

    const unsigned char *m_data;
    std::uint64_t m_size;
    bool m_bigEndian;
};

struct FixedInfo {
    std::uint32_t fileVersionMS = 0;
    std::uint32_t fileVersionLS = 0;
    QString description;
};

std::optional<std::uint64_t> sum(std::uint64_t a, std::uint64_t b)
{
    // No value when a plus b would wrap past the top of 64 bits; callers treat that as a broken
    // file.
    if (b > UINT64_MAX - a)
        return std::nullopt;
    return a + b;
}

// The 52-byte fixed file information at offset, checked by its signature.
std::optional<FixedInfo> fixedInfoAt(const Bytes &bytes, std::uint64_t offset)
{
    // The whole 52 bytes are checked, so the reads at 8 and 12 below always have a value. A
    // missing signature gives no value, as does one that does not match.
    if (!bytes.contains(offset, fixedInfoSize) || bytes.u32(offset) != fixedInfoSignature)
        return std::nullopt;
    // The words at 8 and 12 are the high and low halves of the file version.
    return FixedInfo{*bytes.u32(offset + 8), *bytes.u32(offset + 12), {}};
}

// ---- ELF: the "fileversion" section that the build stamps into our own executables.

struct ElfSection {
    // The fields kept from one section header; offset and size are widened to 64 bits for both
    // classes.
    std::uint32_t nameOffset = 0;
    std::uint32_t type = 0;
    std::uint32_t link = 0;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
};

constexpr std::uint32_t sectionTypeNoBits = 8;

class ElfReader
{
public:
    explicit ElfReader(const Bytes &bytes) : m_bytes(bytes) {}

    std::optional<FixedInfo> read()
    {
        if (!readHeader())
            return std::nullopt;
        const auto names = section(m_nameTableIndex);
        // The name table must hold bytes and lie wholly inside the file, so that isNamed can read
        // it without more checks.
        if (!names || names->type == sectionTypeNoBits || !m_bytes.contains(names->offset, names->size))
            return std::nullopt;
        for (std::uint64_t i = 0; i < m_sectionCount; ++i) {
            const auto candidate = section(i);
            // The first section with the wanted name decides: if its contents are not fixed
            // information, no other section is tried.
            if (candidate && candidate->type != sectionTypeNoBits && isNamed(*names, candidate->nameOffset))
                return fixedInfoIn(*candidate);
        }
        return std::nullopt;
    }

private:
    bool readHeader()
    {
        // readElf has already checked that this byte is 1 or 2.
        const bool is64 = *m_bytes.at(4) == 2;
        m_is64 = is64;
        const auto tableOffset = is64 ? m_bytes.u64(0x28) : widen(m_bytes.u32(0x20));
        const auto entrySize = m_bytes.u16(is64 ? 0x3A : 0x2E);
        const auto count = m_bytes.u16(is64 ? 0x3C : 0x30);
        const auto nameIndex = m_bytes.u16(is64 ? 0x3E : 0x32);
        if (!tableOffset || !entrySize || !count || !nameIndex || *tableOffset == 0)
            return false;
        m_tableOffset = *tableOffset;
        m_entrySize = *entrySize;
        // These minimum sizes make every field section() reads lie inside the entry, which is why
        // its reads need no checks of their own.
        if (m_entrySize < (is64 ? 64u : 40u))
            return false;
        m_sectionCount = *count;
        m_nameTableIndex = *nameIndex;
        // More sections than the header can count: the real figures sit in section 0.
        if (m_sectionCount == 0 || m_nameTableIndex == 0xFFFF) {
            // Raised to at least 1 for the moment, so that section(0) passes its index check.
            m_sectionCount = std::max<std::uint64_t>(m_sectionCount, 1);
            const auto first = section(0);
            if (!first)
                return false;
            if (*count == 0)
                m_sectionCount = first->size;
            if (m_nameTableIndex == 0xFFFF)
                m_nameTableIndex = first->link;
        }
        // A count that the file cannot hold is hostile; the per-entry check would still catch
        // it, but this bounds the loop by the file size.
        return m_sectionCount <= m_bytes.size() / m_entrySize;
    }

    static std::optional<std::uint64_t> widen(std::optional<std::uint32_t> value)
    {
        if (!value)
            return std::nullopt;
        return *value;
    }

    std::optional<ElfSection> section(std::uint64_t index) const
    {
        // The second check keeps index times the entry size from wrapping.
        if (index >= m_sectionCount || index > UINT64_MAX / m_entrySize)
            return std::nullopt;
        const auto start = sum(m_tableOffset, index * m_entrySize);
        if (!start || !m_bytes.contains(*start, m_entrySize))
            return std::nullopt;
        const std::uint64_t at = *start;
        ElfSection result;
        // Reads without checks: contains() above has covered the whole entry.
        result.nameOffset = *m_bytes.u32(at);
        result.type = *m_bytes.u32(at + 4);
        if (m_is64) {
            result.offset = *m_bytes.u64(at + 24);
            result.size = *m_bytes.u64(at + 32);
            result.link = *m_bytes.u32(at + 40);
        } else {
            result.offset = *m_bytes.u32(at + 16);
            result.size = *m_bytes.u32(at + 20);
            result.link = *m_bytes.u32(at + 24);
        }
        return result;
    }

    bool isNamed(const ElfSection &names, std::uint32_t nameOffset) const
    {
        static constexpr char wanted[] = "fileversion";
        // sizeof wanted counts the terminating zero, so only the exact name matches, not a longer
        // one that starts with it.
        if (nameOffset >= names.size || names.size - nameOffset < sizeof wanted)
            return false;
        // Inside the file: read() checked that the whole name table lies in it.
        return std::memcmp(m_bytes.at(names.offset + nameOffset), wanted, sizeof wanted) == 0;
    }

    std::optional<FixedInfo> fixedInfoIn(const ElfSection &block) const
    {
        if (block.size < fixedInfoSize || !m_bytes.contains(block.offset, block.size))
            return std::nullopt;
        auto info = fixedInfoAt(m_bytes, block.offset);
        if (!info)
            return std::nullopt;
        const auto *text = reinterpret_cast<const char *>(m_bytes.at(block.offset + fixedInfoSize));
        const std::uint64_t room = block.size - fixedInfoSize;
        // The description is the UTF-8 text after the fixed information, up to a zero inside the
        // section; without that zero it stays empty.
        const void *end = std::memchr(text, '\0', room);
        if (end)
            info->description = QString::fromUtf8(text, static_cast<const char *>(end) - text);
        return info;
    }

    const Bytes &m_bytes;
    bool m_is64 = false;
    std::uint64_t m_tableOffset = 0;
    std::uint64_t m_entrySize = 0;
    std::uint64_t m_sectionCount = 0;
    std::uint64_t m_nameTableIndex = 0;
};

std::optional<FixedInfo> readElf(const unsigned char *data, std::uint64_t size)
{
    if (size < 0x40 || std::memcmp(data,
                                   "\x7f"
                                   "ELF",
                                   4) != 0)
        return std::nullopt;
    const unsigned char elfClass = data[4];
    const unsigned char encoding = data[5];
    if ((elfClass != 1 && elfClass != 2) || (encoding != 1 && encoding != 2))
        return std::nullopt;
    // Encoding 2 means big-endian: every multi-byte read follows it.
    const Bytes bytes(data, size, encoding == 2);
    return ElfReader(bytes).read();
}

// ---- PE: the version resource (RT_VERSION) of Windows executables.

constexpr std::uint32_t resourceTypeVersion = 16;
// In a resource entry this bit marks a subdirectory; the other bits are its offset from the
// resource base.
constexpr std::uint32_t highBit = 0x80000000u;

class PeReader
{
public:
    explicit PeReader(const Bytes &bytes) : m_bytes(bytes) {}

    // Walks the three levels of the resource tree: type, name and language. The language entry
    // must be a leaf pointing to a data entry, whose address is turned into a file offset before
    // the version resource is read from that slice.
    std::optional<FixedInfo> read()
    {
        const auto resources = resourceDirectory();
        if (!resources)
            return std::nullopt;
        m_resourceBase = *resources;
        // Level offsets are relative to the resource base, so m_resourceBase must be set before
        // findEntry and firstEntry run.
        const auto typeEntry = findEntry(0, resourceTypeVersion);
        if (!typeEntry || !(*typeEntry & highBit))
            return std::nullopt;
        const auto nameEntry = firstEntry(*typeEntry & ~highBit);
        if (!nameEntry || !(*nameEntry & highBit))
            return std::nullopt;
        const auto languageEntry = firstEntry(*nameEntry & ~highBit);
        if (!languageEntry || (*languageEntry & highBit))
            return std::nullopt;
        const auto dataEntry = sum(m_resourceBase, *languageEntry);
        if (!dataEntry)
            return std::nullopt;
        const auto dataRva = m_bytes.u32(*dataEntry);
        const auto dataSize = m_bytes.u32(*dataEntry + 4);
        if (!dataRva || !dataSize)
            return std::nullopt;
        const auto dataOffset = fileOffset(*dataRva);
        if (!dataOffset || !m_bytes.contains(*dataOffset, *dataSize))
            return std::nullopt;
        // A slice of its own: offsets inside the version resource count from its start.
        return versionInfo(Bytes(m_bytes.at(*dataOffset), *dataSize));
    }

private:
    // File offset of the resource directory, found through data directory entry 2.
    std::optional<std::uint64_t> resourceDirectory()
    {
        const auto peOffset = m_bytes.u32(0x3C);
        if (!peOffset || m_bytes.u32(*peOffset) != 0x00004550u)
            return std::nullopt;
        // The COFF header follows the 4-byte signature; the optional header starts 20 bytes after
        // it.
        const std::uint64_t coff = std::uint64_t{*peOffset} + 4;
        const auto sectionCount = m_bytes.u16(coff + 2);
        const auto optionalSize = m_bytes.u16(coff + 16);
        if (!sectionCount || !optionalSize)
            return std::nullopt;
        const std::uint64_t optional = coff + 20;
        const auto magic = m_bytes.u16(optional);
        std::uint64_t directoryCountAt = 0;
        // The two accepted magic values differ in where the directory count sits; any other value
        // gives no value.
        if (magic == 0x10B)
            directoryCountAt = 92;
        else if (magic == 0x20B)
            directoryCountAt = 108;
        else
            return std::nullopt;
        const auto directoryCount = m_bytes.u32(optional + directoryCountAt);
        // Skips the count and two 8-byte directory entries to reach entry 2. Example: 92 + 4 + 16
        // = 112, so the optional header must declare at least 120 bytes.
        const std::uint64_t resourceEntryAt = directoryCountAt + 4 + 2 * 8;
        if (!directoryCount || *directoryCount <= 2 || resourceEntryAt + 8 > *optionalSize)
            return std::nullopt;
        const auto resourceRva = m_bytes.u32(optional + resourceEntryAt);
        if (!resourceRva || *resourceRva == 0)
            return std::nullopt;
        // Set before fileOffset is called, since it walks this table.
        m_sectionTable = optional + *optionalSize;
        m_sectionCount = *sectionCount;
        return fileOffset(*resourceRva);
    }

    std::optional<std::uint64_t> fileOffset(std::uint32_t rva) const
    {
        for (std::uint64_t i = 0; i < m_sectionCount; ++i) {
            // Each section header takes 40 bytes, right after the optional header.
            const std::uint64_t header = m_sectionTable + i * 40;
            const auto virtualAddress = m_bytes.u32(header + 12);
            const auto rawSize = m_bytes.u32(header + 16);
            const auto rawOffset = m_bytes.u32(header + 20);
            if (!virtualAddress || !rawSize || !rawOffset)
                return std::nullopt;
            // Written as a difference so that the address plus the raw size is never computed; an
            // address in no section gives no value.
            if (rva >= *virtualAddress && rva - *virtualAddress < *rawSize)
                return std::uint64_t{*rawOffset} + (rva - *virtualAddress);
        }
        return std::nullopt;
    }

    // The OffsetToData field of a directory's entry with the given numeric id.
    std::optional<std::uint32_t> findEntry(std::uint64_t directory, std::uint32_t id) const
    {
        const auto start = sum(m_resourceBase, directory);
        if (!start)
            return std::nullopt;
        const auto named = m_bytes.u16(*start + 12);
        const auto numbered = m_bytes.u16(*start + 14);
        if (!named || !numbered)
            return std::nullopt;
        // Named entries come first, 8 bytes each, and are skipped; only numbered ones are compared
        // with id.
        const std::uint64_t first = *start + 16 + std::uint64_t{*named} * 8;
        for (std::uint64_t i = 0; i < *numbered; ++i) {
            const auto name = m_bytes.u32(first + i * 8);
            if (!name)
                return std::nullopt;
            if (*name == id)
                return m_bytes.u32(first + i * 8 + 4);
        }
        return std::nullopt;
    }

    std::optional<std::uint32_t> firstEntry(std::uint64_t directory) const
    {
        const auto start = sum(m_resourceBase, directory);
        if (!start)
            return std::nullopt;
        const auto named = m_bytes.u16(*start + 12);
        const auto numbered = m_bytes.u16(*start + 14);
        // The first entry is taken whichever kind it is; an empty directory gives no value.
        if (!named || !numbered || *named + *numbered == 0)
            return std::nullopt;
        return m_bytes.u32(*start + 16 + 4);
    }

    // One block of the version resource: length, value length, type, a UTF-16 key, padding to
    // 32 bits, the value, padding, then child blocks up to the length.
    struct Block {
        std::uint64_t end = 0;
        std::uint64_t value = 0;
        std::uint64_t valueLength = 0;
        QString key;
    };

    // Rounds up to a multiple of 4. Example: 7 gives 8, and 8 stays 8.
    static std::uint64_t aligned(std::uint64_t offset) { return (offset + 3) & ~std::uint64_t{3}; }

    static std::optional<Block> blockAt(const Bytes &bytes, std::uint64_t at, std::uint64_t limit)
    {
        const auto length = bytes.u16(at);
        const auto valueLength = bytes.u16(at + 2);
        // Six bytes cover the three 16-bit fields, and the block must end within limit, its
        // parent's end.
        if (!length || !valueLength || *length < 6 || at + *length > limit)
            return std::nullopt;
        Block block;
        block.end = at + *length;
        std::uint64_t cursor = at + 6;
        for (;;) {
            const auto unit = bytes.u16(cursor);
            // A key that runs past the block's end without a zero unit gives no value.
            if (!unit || cursor + 2 > block.end)
                return std::nullopt;
            cursor += 2;
            if (*unit == 0)
                break;
            block.key.append(QChar(*unit));
        }
        // The value starts at the first 32-bit boundary after the key's zero unit.
        block.value = aligned(cursor);
        block.valueLength = *valueLength;
        return block;
    }

    // Child blocks start after the value; a child's length of at least 6 guarantees progress.
    template <typename Visit>
    static void forEachChild(const Bytes &bytes, std::uint64_t from, std::uint64_t end, Visit visit)
    {
        for (std::uint64_t at = aligned(from); at < end;) {
            const auto child = blockAt(bytes, at, end);
            // A visit that returns false ends the walk; so does a child that cannot be read.
            if (!child || !visit(*child))
                return;
            at = aligned(child->end);
        }
    }

    static QString textValue(const Bytes &bytes, const Block &block)
    {
        QString text;
        // The text ends at a zero unit or at the block's end; valueLength is not used here.
        for (std::uint64_t at = block.value; at + 2 <= block.end; at += 2) {
            const auto unit = bytes.u16(at);
            if (!unit || *unit == 0)
                break;
            text.append(QChar(*unit));
        }
        return text;
    }

    static QString descriptionIn(const Bytes &bytes, const Block &root, std::uint64_t childrenFrom)
    {
        QString description;
        forEachChild(bytes, childrenFrom, root.end, [&](const Block &fileInfo) {
            // Blocks other than StringFileInfo are skipped; the first StringFileInfo ends the
            // search, found or not.
            if (fileInfo.key != QLatin1String("StringFileInfo"))
                return true;
            forEachChild(bytes, fileInfo.value, fileInfo.end, [&](const Block &table) {
                forEachChild(bytes, table.value, table.end, [&](const Block &entry) {
                    if (entry.key != QLatin1String("FileDescription"))
                        return true;
                    description = textValue(bytes, entry);
                    return false;
                });
                // Only the first string table is searched.
                return false;
            });
            return false;
        });
        return description;
    }

    // VS_VERSIONINFO: its value is the fixed file information, right after the key
    // "VS_VERSION_INFO" aligned on 32 bits.
    static std::optional<FixedInfo> versionInfo(const Bytes &bytes)
    {
        const auto root = blockAt(bytes, 0, bytes.size());
        // The root's value must hold the whole fixed information inside the block.
        if (!root || root->valueLength < fixedInfoSize || root->value + fixedInfoSize > root->end)
            return std::nullopt;
        auto info = fixedInfoAt(bytes, root->value);
        // Children start after the value, as valueLength gives it; forEachChild aligns the start.
        if (info)
            info->description = descriptionIn(bytes, *root, root->value + root->valueLength);
        return info;
    }

    const Bytes &m_bytes;
    std::uint64_t m_resourceBase = 0;
    std::uint64_t m_sectionTable = 0;
    std::uint64_t m_sectionCount = 0;
};

std::optional<FixedInfo> readPe(const unsigned char *data, std::uint64_t size)
{
    // Both readers need at least 0x40 bytes; the first two bytes must be 'M' and 'Z'.
    if (size < 0x40 || data[0] != 'M' || data[1] != 'Z')
        return std::nullopt;
    const Bytes bytes(data, size);
    return PeReader(bytes).read();
}

std::optional<FixedInfo> readFixedInfo(const char *data, qsizetype size)
{
    if (!data || size <= 0)
        return std::nullopt;
    const auto *bytes = reinterpret_cast<const unsigned char *>(data);
    const auto length = static_cast<std::uint64_t>(size);
    // PE is tried first; ELF only when the PE reader gives no value.
    if (auto info = readPe(bytes, length))
        return info;
    return readElf(bytes, length);
}

QString versionText(const FixedInfo &info)
{
    return QStringLiteral("%1.%2.%3.%4")
        .arg(info.fileVersionMS >> 16)
        .arg(info.fileVersionMS & 0xFFFF)
        .arg(info.fileVersionLS >> 16)
        .arg(info.fileVersionLS & 0xFFFF);
}

// Runs the reader on the mapped file; only regular files, so a pipe or device never blocks
// or streams without end.
template <typename Result>
Result withMappedFile(const QString &path, Result (*reader)(const char *, qsizetype))
{
    const QFileInfo info(path);
    // isFile() excludes folders, pipes and devices; a missing file gives the empty result.
    if (path.isEmpty() || !info.isFile())
        return {};
    QFile file(path);
    // An empty file cannot be mapped, so it gives the empty result too.
    if (!file.open(QIODevice::ReadOnly) || file.size() <= 0)
        return {};
    const uchar *mapped = file.map(0, file.size());
    if (!mapped)
        return {};
    // The reader runs while the mapping lasts; the result is unmapped right after.
    Result result = reader(reinterpret_cast<const char *>(mapped), file.size());
    file.unmap(const_cast<uchar *>(mapped));
    return result;
}

} // namespace

FileVersionInfo fileVersionInfoFromBytes(const char *data, qsizetype size)
{
    const auto info = readFixedInfo(data, size);
    if (!info)
        return {};
    // On failure the result is a default FileVersionInfo.
    return {versionText(*info), info->description};
}

FileVersionInfo fileVersionInfo(const QString &path)
{
    return withMappedFile<FileVersionInfo>(path, fileVersionInfoFromBytes);
}

QString FileVersionText(const QString &path)
{
    // Only the version part of fileVersionInfo.
    return fileVersionInfo(path).version;
}
