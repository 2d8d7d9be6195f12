/*
 * Reads the [till] group from a list of settings files; the first file that contains a key decides
 * it.
 */
#include "pavlune/start/till_settings.h"

#include <QSettings>

bool readSwitch(const QString &value)
{
    const QString word = value.trimmed().toLower();
    return word == QLatin1String("true") || word == QLatin1String("yes") || word == QLatin1String("on") ||
           word == QLatin1String("1");
}

TillSettings readTillSettings(const std::vector<QSettings *> &files)
{
    // A key that no file has reads as an empty string, which readSwitch turns off.
    const auto value = [&files](const char *key) {
        const QString name = QStringLiteral("till/") + QLatin1String(key);
        for (QSettings *file : files) {
            if (file->contains(name))
                return file->value(name).toString();
        }
        return QString();
    };
    TillSettings till;
    till.startAtLogin = readSwitch(value("StartAtLogin"));
    const QString watchdog = value("Watchdog");
    // Watchdog=systemd is checked before the truth values, so "systemd" picks the service and
    // "true" picks pavlune-keeper; anything else leaves None.
    if (watchdog.trimmed().compare(QLatin1String("systemd"), Qt::CaseInsensitive) == 0)
        till.keeper = TillKeeper::Systemd;
    else if (readSwitch(watchdog))
        till.keeper = TillKeeper::Keeper;
    till.kiosk = readSwitch(value("Kiosk"));
    return till;
}
