#pragma once

#include "pavlune/printing/printer_pool.h"

namespace receipt
{

// What the running shell's printers are driven by: system printers through their spooler, which
// is asked how each job ends and how the printer is; thermal printers directly in ESC/POS.
PrinterPoolHooks shellPrinterHooks(std::function<void(const QString &text)> showError,
                                   std::function<void(const QString &text)> showNotice);

} // namespace receipt
