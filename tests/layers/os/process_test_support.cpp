/*
 * Helpers for the process tests, built on Linux's /proc. waitForFile polls a path until it holds
 * content. zombieChildren scans each /proc/<pid>/stat for children of this process that are in
 * state Z. writeScript writes an executable /bin/sh script.
 */
#include "process_test_support.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>
#include <unistd.h>

namespace
{

// The process state letter from /proc/<pid>/stat; the command name in parentheses may hold
// blanks, so the fields are counted after its closing parenthesis.
QByteArray statFields(const QString &pid)
{
    // pid is any entry name under /proc; for entries that are not processes the open fails and
    // empty is returned.
    QFile file("/proc/" + pid + "/stat");
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray stat = file.readAll();
    // The last ')' is used because a command name such as "a) b" may hold its own parenthesis, and
    // only the last one closes it.
    const qsizetype close = stat.lastIndexOf(')');
    // Skips the ')' and the blank after it, so for "12 (sh) Z 1 ..." the result starts "Z 1 ...":
    // field 0 is the state and field 1 the parent pid.
    return close < 0 ? QByteArray() : stat.mid(close + 2);
}

} // namespace

QByteArray waitForFile(const QString &path, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    // A do-while, so even a timeout of zero, or one already past, reads the file once.
    do {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) {
            const QByteArray content = file.readAll();
            // An empty file counts as not there yet, since its writer may still be filling it.
            if (!content.isEmpty())
                return content;
        }
        // 50 ms between tries; the default of 60000 ms allows about 1200 tries.
        QThread::msleep(50);
    } while (!deadline.hasExpired());
    return {};
}

QStringList zombieChildren()
{
    QStringList zombies;
    const QByteArray self = QByteArray::number(getpid());
    for (const QString &entry : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QList<QByteArray> fields = statFields(entry).split(' ');
        // Keeps entries in state Z whose parent field equals this process's pid. Entries that are
        // not processes yield at most one field and drop out here.
        if (fields.size() > 1 && fields[0] == "Z" && fields[1] == self)
            zombies << entry;
    }
    return zombies;
}

bool writeScript(const QString &path, const QByteArray &body)
{
    QFile file(path);
    // The shebang is put in front, so body holds only the commands. A failed open or write returns
    // false before any permission is changed.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write("#!/bin/sh\n" + body) < 0)
        return false;
    file.close();
    // Adds execute for the owner to the bits the file already has, so tests can start the script
    // directly.
    return file.setPermissions(file.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeUser);
}
