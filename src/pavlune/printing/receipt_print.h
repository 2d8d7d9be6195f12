#pragma once

#include "pavlune/printing/receipt_layout.h"
#include "pavlune/printing/receipt_parameters.h"

#include <QString>

class QPrinter;

// Prints one receipt document on the printer named by ReceiptPrinterName with the settings window's
// current texts. Nothing happens when no installed printer has that exact name; a setting that
// does not convert or a malformed document throws std::runtime_error before anything is printed.
void PrintReceipt(const QString &jobText);

// The same on a given printer; false when no installed printer has exactly that name.
bool printReceiptOn(const QString &printerName, const ReceiptSettingsTexts &texts, const QString &jobText);

// The installed printer whose name equals the trimmed name exactly, or empty.
QString findPrinter(const QString &printerName);

// Prints at the driver's own resolution with the origin at the printable area, as receipts are laid out.
void configureReceiptPrinter(QPrinter &printer);

// Resolution and full physical page width in dots of a printer set up for a receipt.
PrinterMetrics printerMetrics(const QPrinter &printer);
