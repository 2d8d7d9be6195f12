#pragma once

#include "pavlune/printing/print_queue.h"

#include <QString>

// What a receipt job prints with now: the chosen printer and the settings window's current
// texts, saved or not (the defaults before the window exists).
PrintJobSettings currentReceiptSettings();

// Prints one receipt document on the printer named by ReceiptPrinterName with the settings window's
// current texts. Nothing happens when no installed printer has that exact name; a setting that
// does not convert or a malformed document throws std::runtime_error before anything is printed,
// and so does a spooler that refuses the document.
void PrintReceipt(const QString &jobText);
