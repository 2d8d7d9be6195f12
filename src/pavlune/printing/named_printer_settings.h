#pragma once

#include "pavlune/printing/named_printer.h"

#include <vector>

// The named printers kept between runs, in the receipt settings file (receiptSettingsPath()) as
// the list [printers], so that a deployment can preset them by hand (docs/configuration.md).
namespace receipt
{

// The printers in the order the file lists them. An entry that does not read, or that names a
// printer the shell could not use (no name, a name taken before, no address …), is skipped and
// logged; a missing file or list gives none.
std::vector<NamedPrinter> loadNamedPrinters();

// Replaces the whole list; false when the file could not be written.
bool saveNamedPrinters(const std::vector<NamedPrinter> &printers);

} // namespace receipt
