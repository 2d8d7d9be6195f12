/*
 * Copies the current printer name and texts into a new job's settings, filling both its top-level
 * fields and its printer part with the same values.
 */
#include "pavlune/printing/receipt_printer_settings.h"

namespace receipt
{

PrintJobSettings ReceiptPrinterSettings::jobSettings() const
{
    PrintJobSettings settings;
    settings.printerName = m_printerName;
    settings.texts = m_texts;
    settings.printer.systemPrinter = m_printerName;
    settings.printer.texts = m_texts;
    return settings;
}

} // namespace receipt
