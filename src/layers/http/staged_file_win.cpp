/*
 * Keeps a download's bytes in a hidden file beside its target on Windows and moves them over the
 * target. The Win32 handle is stored in m_fd as an integer and turned back by handleOf(). close()
 * flushes each file and clears its hidden attribute, so makeDurable() has nothing left to do.
 * place() then moves the file with write-through. There are no write-back steps here, and
 * m_writtenBack is never advanced.
 */
#include "layers/http/staged_file.h"

#include <QDir>
#include <QFileInfo>
#include <QUuid>
#include <windows.h>

namespace http
{

namespace
{

HANDLE handleOf(int fd)
{
    // The inverse of the casts in open() and openKept().
    return reinterpret_cast<HANDLE>(static_cast<intptr_t>(fd));
}

std::wstring nativePath(const QString &path)
{
    return QDir::toNativeSeparators(path).toStdWString();
}

QString lastErrorText()
{
    wchar_t *text = nullptr;
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and stores its pointer
    // through the cast &text, and LocalFree releases it. If formatting fails, text stays null and
    // the message is empty.
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                       FORMAT_MESSAGE_IGNORE_INSERTS,
                   nullptr, GetLastError(), 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
    const QString message = text ? QString::fromWCharArray(text).trimmed() : QString();
    LocalFree(text);
    return message;
}

} // namespace

// Windows runs a program by its name: the kind changes nothing here.
StagedFile::StagedFile(const QString &targetPath, FileKind kind) : m_target(targetPath), m_kind(kind) {}

StagedFile::~StagedFile()
{
    // A kept file only loses its handle; the file and its record stay for the next openKept().
    if (m_kept && m_fd >= 0) {
        CloseHandle(handleOf(m_fd));
        m_fd = -1;
    }
    if (!m_kept)
        discard();
}

QString StagedFile::keptPathOf(const QString &targetPath)
{
    const QFileInfo target(targetPath);
    // For C:/d/a.bin this gives C:/d/a.bin.part. There is no leading dot here; the file is hidden
    // by its attribute while it is open.
    return target.absolutePath() + QStringLiteral("/") + target.fileName() + QStringLiteral(".part");
}

QString StagedFile::recordPathOf(const QString &targetPath)
{
    return keptPathOf(targetPath) + QStringLiteral(".record");
}

void StagedFile::removeKept(const QString &targetPath)
{
    DeleteFileW(nativePath(keptPathOf(targetPath)).c_str());
    DeleteFileW(nativePath(recordPathOf(targetPath)).c_str());
}

void StagedFile::fail(const char *what)
{
    m_error = QStringLiteral("%1 %2: %3").arg(QLatin1String(what), m_target, lastErrorText());
}

bool StagedFile::open()
{
    const QFileInfo target(m_target);
    // Twelve characters of a fresh UUID make up the suffix. CREATE_NEW fails when that name
    // already exists, so an existing file is never opened, and share mode 0 lets no one else open
    // the file while the handle is held.
    m_temporary = target.absolutePath() + QStringLiteral("/") + target.fileName() + QLatin1Char('.') +
                  QUuid::createUuid().toString(QUuid::Id128).left(12);
    const HANDLE file = CreateFileW(nativePath(m_temporary).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        // Cleared so that the destructor's discard() deletes no file this object did not create.
        m_temporary.clear();
        fail("cannot create a file beside");
        return false;
    }
    m_fd = static_cast<int>(reinterpret_cast<intptr_t>(file));
    return true;
}

bool StagedFile::openKept(qint64 keepBytes)
{
    m_kept = true;
    m_temporary = keptPathOf(m_target);
    // OPEN_ALWAYS keeps the existing bytes or creates an empty file.
    const HANDLE file = CreateFileW(nativePath(m_temporary).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        fail("cannot open the kept file beside");
        return false;
    }
    LARGE_INTEGER size{};
    LARGE_INTEGER keep{};
    keep.QuadPart = keepBytes;
    // Moving the pointer to keepBytes and setting the end there cuts off the rest, and the pointer
    // stays in place for the next write. A file shorter than keepBytes is refused with the same
    // message. m_fd stays -1 and m_kept stays true, so the destructor keeps the file.
    if (!GetFileSizeEx(file, &size) || size.QuadPart < keepBytes ||
        !SetFilePointerEx(file, keep, nullptr, FILE_BEGIN) || !SetEndOfFile(file)) {
        fail("cannot cut the kept file beside");
        CloseHandle(file);
        return false;
    }
    m_fd = static_cast<int>(reinterpret_cast<intptr_t>(file));
    m_written = keepBytes;
    return true;
}

bool StagedFile::write(QByteArrayView bytes)
{
    const char *data = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        DWORD written = 0;
        // WriteFile takes a DWORD count, so each call writes at most 1 GiB; 3 GiB take three calls
        // or more.
        const DWORD part = static_cast<DWORD>(std::min<qsizetype>(left, 1 << 30));
        if (!WriteFile(handleOf(m_fd), data, part, &written, nullptr) || written == 0) {
            fail("cannot write");
            return false;
        }
        data += written;
        left -= written;
        m_written += written;
    }
    return true;
}

bool StagedFile::close()
{
    if (m_fd < 0)
        return false;
    // Flushed here, while the handle is open: Windows has no flush of a whole volume for a user.
    const bool flushed = FlushFileBuffers(handleOf(m_fd));
    if (!flushed)
        fail("cannot flush");
    // The handle is closed even when the flush failed; close() then returns false with the error
    // set.
    CloseHandle(handleOf(m_fd));
    m_fd = -1;
    // The attribute stays with the file through the move, so without this the placed target, or a
    // kept file left for later, would stay hidden.
    SetFileAttributesW(nativePath(m_temporary).c_str(), FILE_ATTRIBUTE_NORMAL);
    return flushed;
}

bool StagedFile::place()
{
    if (m_temporary.isEmpty())
        return false;
    // MOVEFILE_WRITE_THROUGH makes the call return only once the move has been flushed to disk.
    if (!MoveFileExW(nativePath(m_temporary).c_str(), nativePath(m_target).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        fail("cannot replace");
        return false;
    }
    m_temporary.clear();
    if (m_kept)
        DeleteFileW(nativePath(recordPathOf(m_target)).c_str());
    return true;
}

void StagedFile::discard()
{
    if (m_fd >= 0) {
        CloseHandle(handleOf(m_fd));
        m_fd = -1;
    }
    if (!m_temporary.isEmpty()) {
        DeleteFileW(nativePath(m_temporary).c_str());
        m_temporary.clear();
    }
    if (m_kept)
        DeleteFileW(nativePath(recordPathOf(m_target)).c_str());
}

// Relies on close() having run for each file before this is called.
bool StagedFile::makeDurable(const std::vector<StagedFile *> &, QString *)
{
    // Each file was flushed when its writing ended (close()).
    return true;
}

} // namespace http
