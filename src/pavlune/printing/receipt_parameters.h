#pragma once

#include <QLocale>
#include <QString>
#include <optional>

namespace receipt
{

// The four layout texts of the receipt printer settings, as the settings window holds them.
struct ReceiptSettingsTexts {
    QString columnStops;
    QString topMargin;
    QString lineSpacing;
    QString fontSize;

    static ReceiptSettingsTexts defaults();
    bool operator==(const ReceiptSettingsTexts &) const = default;
};

// The settings of one job, converted. Column stops stay text: each piece is converted only when a
// cell is placed at it.
struct PrintParameters {
    double topMargin = 0;   // cm
    double lineSpacing = 0; // cm
    int fontSize = 0;       // points
    QString columnStops;    // trimmed
};

// Removes blanks and control characters at both ends, as the settings texts and the printer name
// are compared after.
QString trimBlanks(const QString &text);

// A decimal number in the locale's notation (no group separators, finite); nullopt otherwise.
std::optional<double> readDecimal(const QString &text, const QLocale &locale);

// Converts the texts; throws std::runtime_error naming the field and the value that does not convert.
PrintParameters readPrintParameters(const ReceiptSettingsTexts &texts, const QLocale &locale);

} // namespace receipt
