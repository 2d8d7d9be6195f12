#include "layers/os/session_lock.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace os
{

namespace
{
// $XDG_RUNTIME_DIR: private to the user and emptied when the session ends.
QString runtimeFolder()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    return folder;
}
} // namespace

std::unique_ptr<SessionLock> SessionLock::tryTake(const QString &name)
{
    const QByteArray path =
        QFile::encodeName(runtimeFolder() + QLatin1Char('/') + name + QStringLiteral(".lock"));
    // Close-on-exec: the programs the holder starts (the runtime's helpers, the updater, its own
    // restart) must not carry the lock on.
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return nullptr;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<SessionLock>(new SessionLock(fd));
}

SessionLock::~SessionLock()
{
    ::close(static_cast<int>(m_handle));
}

QString SessionLock::channelName(const QString &name)
{
    return runtimeFolder() + QLatin1Char('/') + name + QStringLiteral(".socket");
}

} // namespace os
