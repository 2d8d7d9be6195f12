#include "pavlune/start/till_settings.h"

#include <QSettings>

bool readSwitch(const QString &value)
{
    const QString word = value.trimmed().toLower();
    return word == QLatin1String("true") || word == QLatin1String("yes") || word == QLatin1String("on") ||
           word == QLatin1String("1");
}

TillSettings readTillSettings(QSettings &settings)
{
    TillSettings till;
    settings.beginGroup(QStringLiteral("till"));
    till.startAtLogin = readSwitch(settings.value(QStringLiteral("StartAtLogin")).toString());
    const QString watchdog = settings.value(QStringLiteral("Watchdog")).toString();
    if (watchdog.trimmed().compare(QLatin1String("systemd"), Qt::CaseInsensitive) == 0)
        till.keeper = TillKeeper::Systemd;
    else if (readSwitch(watchdog))
        till.keeper = TillKeeper::Keeper;
    till.kiosk = readSwitch(settings.value(QStringLiteral("Kiosk")).toString());
    settings.endGroup();
    return till;
}
