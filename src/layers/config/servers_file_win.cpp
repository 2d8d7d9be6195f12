/*
 * On Windows servers.conf beside the executable is tried first, then one under %ProgramData% when
 * that variable is set.
 */
#include "layers/config/servers_file.h"

#include <QCoreApplication>
#include <QDir>

namespace server_hosts
{

QStringList serversFilePlaces()
{
    QStringList places{QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("servers.conf"))};
    const QString programData = qEnvironmentVariable("ProgramData");
    if (!programData.isEmpty())
        places << QDir(programData).filePath(QStringLiteral("Quorvel/servers.conf"));
    return places;
}

} // namespace server_hosts
