#pragma once

#include "pavlune/printing/receipt_parameters.h"

#include <QString>

namespace receipt
{

// The receipt printer settings as kept between runs.
struct StoredReceiptSettings {
    QString printerName;
    ReceiptSettingsTexts texts = ReceiptSettingsTexts::defaults();
};

// The settings file: $PAVLUNE_SETTINGS_FILE when set, else the user's Quorvel/pavlune.ini.
QString receiptSettingsPath();

// Missing keys (or a missing file) read as the defaults.
StoredReceiptSettings loadReceiptSettings();

// Returns false when the file could not be written.
bool saveReceiptSettings(const StoredReceiptSettings &settings);

} // namespace receipt
