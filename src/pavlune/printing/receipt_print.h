#pragma once

#include "pavlune/printing/receipt_layout.h"
#include "pavlune/printing/receipt_parameters.h"

#include <QString>

class QPrinter;

namespace receipt
{

// Prints one receipt document on the named printer with the given settings texts; false when no
// installed printer has exactly that name. A setting that does not convert or a malformed document
// throws std::runtime_error before anything is printed, and so does a spooler that refuses the document.
bool printReceiptOn(const QString &printerName, const ReceiptSettingsTexts &texts, const QString &jobText);

// What became of one receipt handed to the spooler.
enum class ReceiptOutcome { NoPrinter, Accepted, Refused };
struct ReceiptResult {
    ReceiptOutcome outcome = ReceiptOutcome::NoPrinter;
    QString refusal;      // the spooler's reason for a refused receipt
    int spoolerJobId = 0; // the spooler's number for an accepted receipt, where it gives one
};

// Prints one receipt now, the step the print queue takes for each job: lays it out as
// printReceiptOn does, measuring texts with the given measure, and tells whether the spooler took
// it; a refused receipt can be printed again later. Throws std::runtime_error for a setting or a
// document that cannot be printed. Safe on any one thread at a time when the measure is.
ReceiptResult PrintReceipt(const QString &printerName, const ReceiptSettingsTexts &texts,
                           const QString &jobText, const TextMeasure &measure);

// The installed printer whose name equals the trimmed name exactly, or empty.
QString findPrinter(const QString &printerName);

// Prints at the driver's own resolution with the origin at the printable area, as receipts are laid out.
void configureReceiptPrinter(QPrinter &printer);

// Resolution and full physical page width in dots of a printer set up for a receipt.
PrinterMetrics printerMetrics(const QPrinter &printer);

} // namespace receipt
