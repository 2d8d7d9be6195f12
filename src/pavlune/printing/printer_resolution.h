#pragma once

#include <QString>

namespace receipt
{

// The resolution in dots per inch that the printer's driver prints at by default, or 0 when the
// system does not say; receipts are laid out in the printer's own dots.
int defaultPrinterResolution(const QString &printerName);

} // namespace receipt
