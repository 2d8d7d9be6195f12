/*
 * Builds a receipt job's settings from a printer name and a settings window, then prints one
 * document with them; ReceiptPrinterName and Form_sett feed the two calls without arguments.
 */
#include "pavlune/receipt_job.h"

#include "pavlune/printing/receipt_print.h"
#include "pavlune/printing/receipt_settings.h"
#include "pavlune/printing/settings_window.h"

receipt::PrintJobSettings receiptJobSettings(const QString &printerName, const TForm_sett *settingsWindow)
{
    // Without a window the default texts are used, so a receipt can print before any settings
    // window exists.
    return {printerName,
            settingsWindow ? settingsWindow->settingsTexts() : receipt::ReceiptSettingsTexts::defaults()};
}

receipt::PrintJobSettings currentReceiptSettings()
{
    return receiptJobSettings(ReceiptPrinterName, Form_sett);
}

void PrintReceipt(const QString &jobText)
{
    printReceiptFrom(ReceiptPrinterName, Form_sett, jobText);
}

void printReceiptFrom(const QString &printerName, const TForm_sett *settingsWindow, const QString &jobText)
{
    const receipt::PrintJobSettings settings = receiptJobSettings(printerName, settingsWindow);
    receipt::printReceiptOn(settings.printerName, settings.texts, jobText);
}
