#include "pavlune/printing/printer_resolution.h"

#include <windows.h>

namespace receipt
{

// The receipt is laid out in the dots that the printer's device context reports, as the driver
// prints them by default.
int defaultPrinterResolution(const QString &printerName)
{
    const std::wstring name = printerName.toStdWString();
    HDC device = CreateDCW(L"WINSPOOL", name.c_str(), nullptr, nullptr);
    if (device == nullptr)
        return 0;
    const int dotsPerInch = GetDeviceCaps(device, LOGPIXELSY);
    DeleteDC(device);
    return dotsPerInch > 0 ? dotsPerInch : 0;
}

} // namespace receipt
