#include "pavlune/start/web_settings.h"

#include "pavlune/printing/receipt_settings.h"

#include <QSettings>

QStringList trustedOriginsSetting()
{
    // The INI reader already splits a value at its commas.
    return QSettings(receipt::receiptSettingsPath(), QSettings::IniFormat)
        .value(QStringLiteral("web/TrustedOrigins"))
        .toStringList();
}
