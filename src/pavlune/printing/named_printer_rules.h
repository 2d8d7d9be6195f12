#pragma once

#include "pavlune/printing/named_printer.h"

#include <QLocale>
#include <QMap>
#include <QString>
#include <optional>
#include <vector>

// The named printers as the settings file keeps them, one entry of texts per printer, and what
// makes a printer one the shell can use. No file and no widgets: named_printer_settings.h reads
// and writes the file, the printer list window shows the problems.
namespace receipt
{

// The thermal printers' print width in dots: 58 mm paper at 203 dpi up to 104 mm paper.
inline constexpr int minWidthDots = 384;
inline constexpr int maxWidthDots = 832;
inline constexpr int minDotsPerInch = 100;
inline constexpr int maxDotsPerInch = 600;
// ESC p counts its times in steps of 2 ms, at most 255 of them.
inline constexpr int maxDrawerMs = 510;
inline constexpr quint16 defaultTcpPort = 9100;

// One entry of the list: key → text, keys absent when the file has none ("name", "connection",
// "systemPrinter", "address", "columnStops", "topMargin", "lineSpacing", "fontSize", "dpi",
// "widthDots", "cut", "drawerPin", "drawerPulseMs", "drawerPauseMs").
using PrinterEntry = QMap<QString, QString>;

// A printer read from its entry, or why it cannot be read (for the log).
struct PrinterEntryReading {
    std::optional<NamedPrinter> printer;
    QString problem;
};

// Absent keys take NamedPrinter's defaults; a connection, a cut, an address or a number that does
// not read makes the entry unreadable. "address" is "host:port" (port 9100 when absent,
// "[v6 address]:port" for IPv6) for tcp and the device for usb.
PrinterEntryReading readPrinterEntry(const PrinterEntry &entry);

// The entry that reads back as the printer.
PrinterEntry printerEntry(const NamedPrinter &printer);

struct PrinterAddress {
    QString host;
    quint16 port = defaultTcpPort;
};

// "host", "host:port", "[v6]:port" or a bare IPv6 address; nullopt for an empty host or a port
// outside 1..65535.
std::optional<PrinterAddress> parsePrinterAddress(const QString &text);

// The connection as the settings window names it: "系统打印机", "网络热敏打印机", "USB热敏打印机".
QString connectionCaption(PrinterConnection connection);

// Where the printer is, as a person reads it: the system printer, host:port or the device.
QString printerAddressText(const NamedPrinter &printer);

// Empty when the printer can be kept beside the others (the printers other than itself);
// otherwise what is wrong, in the words the settings window shows. The layout texts are read in
// the given locale, as printing reads them.
QString namedPrinterProblem(const NamedPrinter &printer, const std::vector<NamedPrinter> &others,
                            const QLocale &locale);

} // namespace receipt
