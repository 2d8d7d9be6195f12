#pragma once

#include "pavlune/printing/print_queue.h"
#include "pavlune/printing/receipt_parameters.h"

#include <QString>

namespace receipt
{

// The receipt printer settings of the running shell: the printer receipts go to and the four
// layout texts as the settings window holds them now, saved or not. The shell creates one at
// start and hands it to the settings window, which keeps it current, and to the print queue,
// which reads it when a job's turn comes; printing reads no window and no global.
class ReceiptPrinterSettings
{
public:
    // The exact name of an installed printer, or empty (nothing prints).
    const QString &printerName() const { return m_printerName; }
    void setPrinterName(const QString &name) { m_printerName = name; }

    const ReceiptSettingsTexts &texts() const { return m_texts; }
    void setTexts(const ReceiptSettingsTexts &texts) { m_texts = texts; }

    // What a job starting now prints with.
    PrintJobSettings jobSettings() const;

private:
    QString m_printerName;
    ReceiptSettingsTexts m_texts = ReceiptSettingsTexts::defaults();
};

} // namespace receipt
