#pragma once

#include "pavlune/printing/print_queue.h"

#include <QString>

class TForm_sett;

// What a receipt job prints with: the printer named and the settings window's current texts,
// saved or not (the defaults without a window).
receipt::PrintJobSettings receiptJobSettings(const QString &printerName, const TForm_sett *settingsWindow);

// The same for the running shell: ReceiptPrinterName and Form_sett as they are now.
receipt::PrintJobSettings currentReceiptSettings();

// Prints one receipt document on the printer named by ReceiptPrinterName with the settings window's
// current texts. Nothing happens when no installed printer has that exact name; a setting that
// does not convert or a malformed document throws std::runtime_error before anything is printed,
// and so does a spooler that refuses the document.
void PrintReceipt(const QString &jobText);

// PrintReceipt's work with the printer and the settings window given rather than the shell's.
void printReceiptFrom(const QString &printerName, const TForm_sett *settingsWindow, const QString &jobText);
