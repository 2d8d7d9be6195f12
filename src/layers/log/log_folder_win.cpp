/*
 * Returns the log folder on Windows: QUORVEL_LOG_DIR when set, else LOCALAPPDATA (or the home
 * folder's AppData/Local) plus Quorvel/logs, in native separators.
 */
#include "layers/log/log_folder.h"

#include <QDir>

QString programLogFolder()
{
    const QString configured = qEnvironmentVariable("QUORVEL_LOG_DIR");
    if (!configured.isEmpty())
        return configured;
    QString local = qEnvironmentVariable("LOCALAPPDATA");
    if (local.isEmpty())
        local = QDir::homePath() + QStringLiteral("/AppData/Local");
    return QDir::toNativeSeparators(local + QStringLiteral("/Quorvel/logs"));
}
