#include "pavlune/receipt_job.h"

#include "pavlune/printing/receipt_print.h"
#include "pavlune/printing/receipt_settings.h"
#include "pavlune/printing/settings_window.h"

PrintJobSettings currentReceiptSettings()
{
    return {ReceiptPrinterName, Form_sett ? Form_sett->settingsTexts() : ReceiptSettingsTexts::defaults()};
}

void PrintReceipt(const QString &jobText)
{
    const PrintJobSettings settings = currentReceiptSettings();
    printReceiptOn(settings.printerName, settings.texts, jobText);
}
