#pragma once

#include "pavlune/printing/receipt_parameters.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

namespace receipt
{

// What the layout needs to know of the selected printer.
struct PrinterMetrics {
    int dpiX = 0;
    int dpiY = 0;
    int physicalWidth = 0; // dots, the full physical page
};

// The width of a text in millimetres at a size in points, regular type, face "宋体".
using TextMeasure = std::function<double(const QString &text, int pointSize)>;

// One text to draw; (x, y) is the top-left corner of the text's cell in printer dots, counted from
// the top-left corner of the printable area.
struct DrawOp {
    QString text;
    int x = 0;
    int y = 0;
    QString face;
    int pointSize = 0;
    bool bold = false;
    bool strikeOut = false;

    bool operator==(const DrawOp &) const = default;
};

// Either every text of the receipt, in drawing order, or the reason the job cannot be printed.
struct ReceiptLayout {
    std::vector<DrawOp> ops;
    QString error;

    bool ok() const { return error.isEmpty(); }
};

// Splits at every separator: an empty text gives no piece, a trailing separator no empty last piece.
QStringList SplitPieces(const QString &text, const QString &separator);

// Lays out a whole receipt document before anything is printed, so malformed input never leaves
// a half-printed receipt. Column stops are read with the locale's decimal separator.
ReceiptLayout layoutReceipt(const QString &jobText, const PrintParameters &parameters,
                            const PrinterMetrics &printer, const TextMeasure &measure, const QLocale &locale);

} // namespace receipt
