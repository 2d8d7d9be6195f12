#pragma once

#include "layers/escpos/escpos_commands.h"
#include "pavlune/printing/receipt_parameters.h"

#include <QString>
#include <vector>

namespace receipt
{

// How the shell reaches a printer: a printer installed in the system (drawn through its driver
// and spooler), or a thermal printer driven directly in ESC/POS over TCP or a USB printer device.
enum class PrinterConnection { System, Tcp, UsbDevice };

// One printer the page may name. The page names printers, never addresses: only what the
// settings hold is ever reached.
struct NamedPrinter {
    QString name; // the page's name for it: "收银", "厨房", "吧台" …
    PrinterConnection connection = PrinterConnection::System;
    QString systemPrinter; // System: the installed printer's exact name
    QString host;          // Tcp
    quint16 port = 9100;   // Tcp
    QString device;        // UsbDevice: /dev/usb/lp0 (on Windows the system printer to send raw to)
    ReceiptSettingsTexts texts = ReceiptSettingsTexts::defaults();
    int dotsPerInch = 203; // thermal: the print head's resolution
    int widthDots = 576;   // thermal: 576 for 80 mm paper, 384 for 58 mm
    escpos::CutMode cut = escpos::CutMode::Partial;
    int drawerPin = 0;     // the drawer kick-out connector: 0 (pin 2) or 1 (pin 5)
    int drawerOnMs = 100;  // the pulse
    int drawerOffMs = 200; // and the pause after it

    bool operator==(const NamedPrinter &) const = default;
};

} // namespace receipt
