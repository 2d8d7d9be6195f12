/*
 * Keeps a download's bytes in a file beside its target on Linux and moves them over the target
 * once they are on disk. The calls run in this order: open() or openKept(), then write(), close(),
 * makeDurable() and place(). write() starts background write-back every 8 MiB. makeDurable()
 * reopens each file by its m_temporary path, because close() has already given up the descriptor.
 * The destructor removes the file unless openKept() was used, in which case the file stays for a
 * later try.
 */
#include "layers/http/staged_file.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace http
{

namespace
{

// Write-back is started in steps of this size while the body arrives.
constexpr long long writeBackStep = 8 * 1024 * 1024;

// The mask is read only on the first call and cached from then on; with a umask of 022 the result
// is 0644.
mode_t newFileMode()
{
    // umask() can only be read by setting it; every transfer runs on the window thread.
    static const mode_t mask = [] {
        const mode_t current = ::umask(0);
        ::umask(current);
        return current;
    }();
    return 0666 & ~mask;
}

// The existing target's permissions when there is one; a program's are made to run.
mode_t stagedMode(const QString &target, FileKind kind)
{
    struct stat existing {
    };
    // Masking with 07777 keeps the permission bits, setuid, setgid and sticky, and drops the file
    // type; stat follows a symbolic link to the file it names.
    mode_t mode = ::stat(QFile::encodeName(target).constData(), &existing) == 0 ? (existing.st_mode & 07777)
                                                                                : newFileMode();
    if (kind == FileKind::Program)
        mode |= (mode & 0444) >> 2; // runnable by whoever may read it
    return mode;
}

} // namespace

StagedFile::StagedFile(const QString &targetPath, FileKind kind) : m_target(targetPath), m_kind(kind) {}

StagedFile::~StagedFile()
{
    // A kept file only loses its descriptor here; the file and its record stay on disk for the
    // next openKept().
    if (m_kept && m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_kept)
        discard();
}

QString StagedFile::keptPathOf(const QString &targetPath)
{
    const QFileInfo target(targetPath);
    // For /d/a.bin this gives /d/.a.bin.part, and recordPathOf() gives /d/.a.bin.part.record.
    return target.absolutePath() + QStringLiteral("/.") + target.fileName() + QStringLiteral(".part");
}

QString StagedFile::recordPathOf(const QString &targetPath)
{
    return keptPathOf(targetPath) + QStringLiteral(".record");
}

// The unlink results are ignored, so a file that is absent is no error.
void StagedFile::removeKept(const QString &targetPath)
{
    ::unlink(QFile::encodeName(keptPathOf(targetPath)).constData());
    ::unlink(QFile::encodeName(recordPathOf(targetPath)).constData());
}

void StagedFile::fail(const char *what)
{
    // Reads errno when called, so it has to follow the failing call before anything else can
    // change errno.
    m_error = QStringLiteral("%1 %2: %3")
                  .arg(QLatin1String(what), m_target, QString::fromLocal8Bit(std::strerror(errno)));
}

bool StagedFile::open()
{
    const QFileInfo target(m_target);
    // mkostemp replaces the XXXXXX in place in name's buffer, so name holds the created path
    // afterwards. It creates the file exclusively, with mode 0600, which is why fchmod follows.
    QByteArray name = QFile::encodeName(target.absolutePath() + QStringLiteral("/.") + target.fileName() +
                                        QStringLiteral(".XXXXXX"));
    m_fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (m_fd < 0) {
        fail("cannot create a file beside");
        return false;
    }
    m_temporary = QFile::decodeName(name);
    ::fchmod(m_fd, stagedMode(m_target, m_kind));
    return true;
}

bool StagedFile::openKept(qint64 keepBytes)
{
    // Set before anything can fail, so that after a failed open the destructor still leaves the
    // kept bytes on disk.
    m_kept = true;
    m_temporary = keptPathOf(m_target);
    const QByteArray name = QFile::encodeName(m_temporary);
    // There is no O_TRUNC, so the bytes already there stay. A file that is absent is created
    // empty, which suits only a keepBytes of 0.
    m_fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    struct stat kept {
    };
    auto failed = [this](const char *what) {
        fail(what);
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
        return false;
    };
    if (m_fd < 0 || ::fstat(m_fd, &kept) != 0)
        return failed("cannot open the kept file beside");
    if (kept.st_size < keepBytes) {
        // Set so that fail() reports a range error instead of whatever errno held before.
        errno = ERANGE;
        return failed("fewer bytes kept than asked beside");
    }
    // The truncation drops whatever follows the kept bytes, and the seek puts the next write right
    // after them.
    if (::ftruncate(m_fd, keepBytes) != 0 || ::lseek(m_fd, keepBytes, SEEK_SET) != keepBytes)
        return failed("cannot cut the kept file beside");
    m_written = keepBytes;
    // Set here so write-back steps count only the newly written bytes.
    m_writtenBack = keepBytes;
    ::fchmod(m_fd, stagedMode(m_target, m_kind));
    return true;
}

bool StagedFile::write(QByteArrayView bytes)
{
    const char *data = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        // A short write goes on from where it stopped, and EINTR is retried.
        const ssize_t written = ::write(m_fd, data, static_cast<size_t>(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            fail("cannot write");
            return false;
        }
        data += written;
        left -= written;
        m_written += written;
    }
    // Hand full steps to write-back now rather than leaving all of it to the final flush; this
    // only starts the writing and does not wait for it.
    if (m_written - m_writtenBack >= writeBackStep) {
        ::sync_file_range(m_fd, m_writtenBack, m_written - m_writtenBack, SYNC_FILE_RANGE_WRITE);
        // With 1 MiB writes, the eighth one reaches the step and hands bytes 0 to 8 MiB to
        // write-back; the mark then moves, so the next hand-over starts at 8 MiB.
        m_writtenBack = m_written;
    }
    return true;
}

bool StagedFile::close()
{
    if (m_fd < 0)
        return false;
    const int fd = m_fd;
    // Cleared before closing, so that neither discard() nor the destructor closes this descriptor
    // again.
    m_fd = -1;
    if (::close(fd) != 0) {
        fail("cannot close");
        return false;
    }
    return true;
}

bool StagedFile::place()
{
    // Empty after an earlier place() or discard(), or when the file was never opened.
    if (m_temporary.isEmpty())
        return false;
    // The temporary file lies in the target's folder and so on the same file system, where rename
    // replaces the target in one step.
    if (::rename(QFile::encodeName(m_temporary).constData(), QFile::encodeName(m_target).constData()) != 0) {
        fail("cannot replace");
        return false;
    }
    m_temporary.clear();
    if (m_kept)
        ::unlink(QFile::encodeName(recordPathOf(m_target)).constData());
    return true;
}

void StagedFile::discard()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    // For a kept file this is keptPathOf(), so the bytes that were kept are gone as well.
    if (!m_temporary.isEmpty()) {
        ::unlink(QFile::encodeName(m_temporary).constData());
        m_temporary.clear();
    }
    if (m_kept)
        ::unlink(QFile::encodeName(recordPathOf(m_target)).constData());
}

bool StagedFile::makeDurable(const std::vector<StagedFile *> &files, QString *error)
{
    auto failed = [error](const QString &path) {
        if (error)
            *error =
                QStringLiteral("cannot flush %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    };
    // The file is reopened read-only, because its descriptor was closed by close(). fdatasync
    // flushes the data together with the size needed to read it back.
    if (files.size() == 1) {
        const QByteArray path = QFile::encodeName(files.front()->m_temporary);
        const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return failed(files.front()->m_temporary);
        const bool flushed = ::fdatasync(fd) == 0;
        ::close(fd);
        // failed() sets the error text and returns false.
        return flushed || failed(files.front()->m_temporary);
    }
    // Many small files: one flush per file system costs about as much as one flush per file.
    std::set<dev_t> flushed;
    for (const StagedFile *file : files) {
        const QByteArray path = QFile::encodeName(file->m_temporary);
        struct stat status {
        };
        if (::stat(path.constData(), &status) != 0)
            return failed(file->m_temporary);
        // insert() reports false for a device that has already been flushed, so three files on two
        // file systems cost two syncfs calls.
        if (!flushed.insert(status.st_dev).second)
            continue;
        const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return failed(file->m_temporary);
        const bool ok = ::syncfs(fd) == 0;
        ::close(fd);
        if (!ok)
            return failed(file->m_temporary);
    }
    // An empty list flushes nothing and succeeds.
    return true;
}

} // namespace http
