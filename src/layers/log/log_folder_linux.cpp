#include "layers/log/log_folder.h"

#include <QDir>

QString programLogFolder()
{
    const QString configured = qEnvironmentVariable("QUORVEL_LOG_DIR");
    if (!configured.isEmpty())
        return configured;
    // XDG_STATE_HOME counts only when absolute; a relative one is ignored, as the desktops do.
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (state.isEmpty() || QDir::isRelativePath(state))
        state = QDir::homePath() + QStringLiteral("/.local/state");
    return state + QStringLiteral("/Quorvel/logs");
}
