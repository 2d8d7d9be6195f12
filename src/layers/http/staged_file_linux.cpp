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

} // namespace

StagedFile::StagedFile(const QString &targetPath, FileKind kind) : m_target(targetPath), m_kind(kind) {}

StagedFile::~StagedFile()
{
    discard();
}

void StagedFile::fail(const char *what)
{
    m_error = QStringLiteral("%1 %2: %3")
                  .arg(QLatin1String(what), m_target, QString::fromLocal8Bit(std::strerror(errno)));
}

bool StagedFile::open()
{
    const QFileInfo target(m_target);
    QByteArray name = QFile::encodeName(target.absolutePath() + QStringLiteral("/.") + target.fileName() +
                                        QStringLiteral(".XXXXXX"));
    m_fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (m_fd < 0) {
        fail("cannot create a file beside");
        return false;
    }
    m_temporary = QFile::decodeName(name);
    struct stat existing {
    };
    mode_t mode = ::stat(QFile::encodeName(m_target).constData(), &existing) == 0 ? (existing.st_mode & 07777)
                                                                                  : newFileMode();
    if (m_kind == FileKind::Program)
        mode |= (mode & 0444) >> 2; // runnable by whoever may read it
    ::fchmod(m_fd, mode);
    return true;
}

bool StagedFile::write(QByteArrayView bytes)
{
    const char *data = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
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
        m_writtenBack = m_written;
    }
    return true;
}

bool StagedFile::close()
{
    if (m_fd < 0)
        return false;
    const int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0) {
        fail("cannot close");
        return false;
    }
    return true;
}

bool StagedFile::place()
{
    if (m_temporary.isEmpty())
        return false;
    if (::rename(QFile::encodeName(m_temporary).constData(), QFile::encodeName(m_target).constData()) != 0) {
        fail("cannot replace");
        return false;
    }
    m_temporary.clear();
    return true;
}

void StagedFile::discard()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_temporary.isEmpty()) {
        ::unlink(QFile::encodeName(m_temporary).constData());
        m_temporary.clear();
    }
}

bool StagedFile::makeDurable(const std::vector<StagedFile *> &files, QString *error)
{
    auto failed = [error](const QString &path) {
        if (error)
            *error =
                QStringLiteral("cannot flush %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    };
    if (files.size() == 1) {
        const QByteArray path = QFile::encodeName(files.front()->m_temporary);
        const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return failed(files.front()->m_temporary);
        const bool flushed = ::fdatasync(fd) == 0;
        ::close(fd);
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
    return true;
}

} // namespace http
