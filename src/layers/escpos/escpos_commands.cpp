#include "layers/escpos/escpos_commands.h"

#include <QPainter>
#include <algorithm>
#include <initializer_list>

namespace escpos
{

namespace
{

constexpr char esc = 0x1b;
constexpr char gs = 0x1d;
constexpr char dle = 0x10;
constexpr char eot = 0x04;

// A gray below this prints a dot.
constexpr int darkBelow = 128;

// Lines fed past the tear bar when there is no cut.
constexpr char tearOffLines = 4;

// Every DLE EOT answer has bit 1 and bit 4 set and bit 0 and bit 7 clear.
constexpr unsigned char realTimeFixedMask = 0x93;
constexpr unsigned char realTimeFixedBits = 0x12;

// A GS r 1 answer has bit 4 and bit 7 clear.
constexpr unsigned char markerFixedMask = 0x90;

QByteArray bytes(std::initializer_list<char> list)
{
    return QByteArray(list.begin(), qsizetype(list.size()));
}

bool bit(unsigned char byte, int n)
{
    return (byte >> n) & 1;
}

char timeUnits(int ms)
{
    return static_cast<char>(std::clamp((ms + 1) / 2, 0, 255));
}

QByteArray rasterBand(const QImage &image, int top, int rows)
{
    const int widthBytes = (image.width() + 7) / 8;
    QByteArray band;
    band.reserve(8 + widthBytes * rows);
    band.append(gs).append('v').append('0').append('\0');
    band.append(static_cast<char>(widthBytes & 0xff)).append(static_cast<char>(widthBytes >> 8));
    band.append(static_cast<char>(rows & 0xff)).append(static_cast<char>(rows >> 8));
    const qsizetype dataStart = band.size();
    band.resize(dataStart + qsizetype(widthBytes) * rows, '\0');
    char *out = band.data() + dataStart;
    for (int y = top; y < top + rows; ++y, out += widthBytes) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if (qGray(line[x]) < darkBelow)
                out[x / 8] = static_cast<char>(out[x / 8] | (0x80 >> (x % 8)));
    }
    return band;
}

} // namespace

QByteArray initialize()
{
    return bytes({esc, '@'});
}

QByteArray rasterImage(const QImage &image)
{
    if (image.isNull())
        return {};
    QImage rgb;
    if (image.hasAlphaChannel()) {
        // A transparent pixel is paper, whatever colour it carries.
        rgb = QImage(image.size(), QImage::Format_RGB32);
        rgb.fill(Qt::white);
        QPainter painter(&rgb);
        painter.drawImage(0, 0, image);
    } else {
        rgb = image.convertToFormat(QImage::Format_RGB32);
    }
    QByteArray commands;
    for (int top = 0; top < rgb.height(); top += rasterBandRows)
        commands += rasterBand(rgb, top, std::min(rasterBandRows, rgb.height() - top));
    return commands;
}

QByteArray cut(CutMode mode)
{
    switch (mode) {
    case CutMode::Full:
        return bytes({gs, 'V', 65, '\0'});
    case CutMode::Partial:
        return bytes({gs, 'V', 66, '\0'});
    case CutMode::None:
        break;
    }
    return bytes({esc, 'd', tearOffLines});
}

QByteArray drawerPulse(int pin, int onMs, int offMs)
{
    return bytes({esc, 'p', static_cast<char>(pin == 1 ? 1 : 0), timeUnits(onMs), timeUnits(offMs)});
}

QByteArray realTimeStatusRequest(int n)
{
    if (n < 1 || n > 4)
        return {};
    return bytes({dle, eot, static_cast<char>(n)});
}

QByteArray processedMarkerRequest()
{
    return bytes({gs, 'r', 1});
}

bool readRealTimeStatus(int n, unsigned char byte, PrinterStatus &status)
{
    if ((byte & realTimeFixedMask) != realTimeFixedBits)
        return false;
    switch (n) {
    case 1:
        status.offline = bit(byte, 3);
        return true;
    case 2:
        status.coverOpen = bit(byte, 2);
        status.feeding = bit(byte, 3);
        status.paperOut = bit(byte, 5);
        status.error = bit(byte, 6);
        return true;
    case 3:
        status.error = bit(byte, 2) || bit(byte, 3) || bit(byte, 5) || bit(byte, 6);
        return true;
    case 4:
        status.paperNearEnd = bit(byte, 2) || bit(byte, 3);
        status.paperOut = bit(byte, 5) || bit(byte, 6);
        return true;
    default:
        return false;
    }
}

bool readProcessedMarker(unsigned char byte, PrinterStatus &status)
{
    if ((byte & markerFixedMask) != 0)
        return false;
    status.paperNearEnd = bit(byte, 0) || bit(byte, 1);
    status.paperOut = bit(byte, 2) || bit(byte, 3);
    return true;
}

} // namespace escpos
