/*
 * Reads a process's memory figures from its /proc files, using "self" when pid is 0. statusKb
 * picks one line out of status, and resetPeak writes to clear_refs.
 */
#include "process_memory.h"

#include <QByteArray>
#include <QFile>
#include <QString>

namespace process_memory
{
namespace
{
QString procFile(qint64 pid, const char *name)
{
    const QString process = pid == 0 ? QStringLiteral("self") : QString::number(pid);
    return QStringLiteral("/proc/%1/%2").arg(process, QLatin1String(name));
}
} // namespace

long statusKb(qint64 pid, const char *field)
{
    QFile status(procFile(pid, "status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // Because the colon is part of the prefix, a line such as "VmRSS:   51200 kB" gives 51200, the
    // first word after it.
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').first().toLong();
    }
    return -1;
}

void resetPeak(qint64 pid)
{
    QFile clear(procFile(pid, "clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

} // namespace process_memory
