/*
 * Gives each caller its own QSettings on one settings file, chosen by an environment variable when
 * that is set.
 */
#include "layers/config/user_settings.h"

namespace user_settings
{

std::unique_ptr<QSettings> open()
{
    const QString path = qEnvironmentVariable("PAVLUNE_SETTINGS_FILE");
    if (!path.isEmpty())
        return std::make_unique<QSettings>(path, QSettings::IniFormat);
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Quorvel"),
                                       QStringLiteral("pavlune"));
}

QString path()
{
    // Opens a throwaway QSettings only to report the file it would use.
    return open()->fileName();
}

} // namespace user_settings
