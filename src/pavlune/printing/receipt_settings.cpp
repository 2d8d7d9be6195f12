/*
 * Reads and writes the receipt printer name and the four layout texts in the "receipt" group of
 * the user settings file. Loading and saving share the same fixed keys. Loading falls back, key by
 * key, to the defaults of StoredReceiptSettings. Saving writes all five keys and syncs at once, so
 * the status it returns reflects this write.
 */
#include "pavlune/printing/receipt_settings.h"

#include "layers/config/user_settings.h"

#include <QSettings>

namespace receipt
{

QString receiptSettingsPath()
{
    return user_settings::path();
}

StoredReceiptSettings loadReceiptSettings()
{
    const auto settings = user_settings::open();
    // A default-constructed value supplies each missing key's fallback, so the defaults are kept
    // in one place.
    const StoredReceiptSettings defaults;
    StoredReceiptSettings stored;
    settings->beginGroup(QStringLiteral("receipt"));
    // The printer name has no fallback: a missing key reads as an empty name, which the settings
    // window shows as its prompt.
    stored.printerName = settings->value(QStringLiteral("ReceiptPrinterName")).toString();
    const auto text = [&](const char *key, const QString &fallback) {
        return settings->value(QLatin1String(key), fallback).toString();
    };
    stored.texts.columnStops = text("ColumnStops", defaults.texts.columnStops);
    stored.texts.topMargin = text("TopMargin", defaults.texts.topMargin);
    stored.texts.lineSpacing = text("LineSpacing", defaults.texts.lineSpacing);
    stored.texts.fontSize = text("FontSize", defaults.texts.fontSize);
    settings->endGroup();
    return stored;
}

bool saveReceiptSettings(const StoredReceiptSettings &stored)
{
    const auto settings = user_settings::open();
    settings->beginGroup(QStringLiteral("receipt"));
    settings->setValue(QStringLiteral("ReceiptPrinterName"), stored.printerName);
    settings->setValue(QStringLiteral("ColumnStops"), stored.texts.columnStops);
    settings->setValue(QStringLiteral("TopMargin"), stored.texts.topMargin);
    settings->setValue(QStringLiteral("LineSpacing"), stored.texts.lineSpacing);
    settings->setValue(QStringLiteral("FontSize"), stored.texts.fontSize);
    settings->endGroup();
    // Syncing before reading the status makes a failed write show up now rather than at some later
    // flush.
    settings->sync();
    return settings->status() == QSettings::NoError;
}

} // namespace receipt
