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

// Rows of one GS v 0 command at most: printers with small receive buffers take a long receipt
// band by band (576 dots wide, a band is 18 KiB).
constexpr int rasterBandRows = 256;

// GS v 0: the image as a raster bit image, dark pixels printed, in bands the printer takes.
// A pixel is dark when its gray, over white where the image is transparent, is below the middle;
// each row is padded with white to a whole byte.
QByteArray rasterImage(const QImage &image);

// Appends rasterImage(image) to commands, growing them as needed: a page drawn band by band goes
// into one buffer.
void appendRasterImage(QByteArray &commands, const QImage &image);

// How many bytes rasterImage makes of an image of this size.
qsizetype rasterImageBytes(QSize size);

// Feeds the paper past the cutter and cuts (GS V m 0 with m 65 full, 66 partial: the printer
// feeds to its own cutting position), or for None feeds it past the tear bar (ESC d 4).
QByteArray cut(CutMode mode);

// ESC p m t1 t2: a pulse on the drawer kick-out connector pin (0 or 1), on and off times in ms.
// The printer counts in 2 ms: times are rounded up to them and held to 0..510 ms; a pin other
// than 1 is pin 0.
QByteArray drawerPulse(int pin, int onMs, int offMs);

// DLE EOT n (n 1 to 4): answered at once, even while the printer is stopped by an error. Empty
// for any other n.
QByteArray realTimeStatusRequest(int n);

// GS r 1 (transmit paper sensor status): unlike DLE EOT, answered only once the printer has
// processed everything sent before it, so its answer says that a job has been printed. The
// answer has bit 4 clear, every DLE EOT answer has it set.
QByteArray processedMarkerRequest();

// What the four real-time status bytes say.
struct PrinterStatus {
    bool offline = false;
    bool coverOpen = false;
    bool paperOut = false;
    bool paperNearEnd = false;
    bool error = false;   // a recoverable or unrecoverable error stops the printer
    bool feeding = false; // paper fed by the feed button: offline meanwhile
    bool operator==(const PrinterStatus &) const = default;
};

// Reads the answer to DLE EOT n into status; false when the byte is no such answer (bits 1 and 4
// set, 0 and 7 clear). Each answer sets the fields it reports and leaves the others: 1 offline;
// 2 cover open, feeding, paper out (printing stopped by the paper end) and error; 3 error (any of
// the mechanical, cutter, unrecoverable and automatically recoverable errors); 4 paper near its
// end and paper out. 2 and 4 both say whether the paper ran out, 2 and 3 whether an error
// stopped the printer: the later answer holds.
bool readRealTimeStatus(int n, unsigned char byte, PrinterStatus &status);

// Reads the answer to processedMarkerRequest() into status (paper near its end, paper out); false
// when the byte is no such answer (bits 4 and 7 clear).
bool readProcessedMarker(unsigned char byte, PrinterStatus &status);

} // namespace escpos
