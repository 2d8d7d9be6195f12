#include "pavlune/printing/printer_resolution.h"

// On Windows a QPrinter in high resolution mode already prints at the driver's resolution.
int defaultPrinterResolution(const QString &)
{
    return 0;
}
