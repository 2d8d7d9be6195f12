#pragma once

#include <QByteArray>
#include <QImage>
#include <optional>

// The few ESC/POS commands the shell sends to a thermal receipt printer, and the status bytes it
// reads back, as pure functions: no sockets, no widgets.
namespace escpos
{

enum class CutMode { Full, Partial, None };

// ESC @: clears the printer's buffer and modes.
QByteArray initialize();

// GS v 0: the image as a raster bit image, dark pixels printed, in bands the printer takes.
QByteArray rasterImage(const QImage &image);

// Feeds the paper past the cutter and cuts (GS V), or only feeds for None.
QByteArray cut(CutMode mode);

// ESC p m t1 t2: a pulse on the drawer kick-out connector pin (0 or 1), on and off times in ms.
QByteArray drawerPulse(int pin, int onMs, int offMs);

// DLE EOT n (n 1 to 4): answered at once, even while the printer is stopped by an error.
QByteArray realTimeStatusRequest(int n);

// What the four real-time status bytes say.
struct PrinterStatus {
    bool offline = false;
    bool coverOpen = false;
    bool paperOut = false;
    bool paperNearEnd = false;
    bool error = false; // a recoverable or unrecoverable error stops the printer
    bool operator==(const PrinterStatus &) const = default;
};

// Reads the answer to DLE EOT n into status; false when the byte is no such answer.
bool readRealTimeStatus(int n, unsigned char byte, PrinterStatus &status);

} // namespace escpos
