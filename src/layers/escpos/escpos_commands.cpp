#include "layers/escpos/escpos_commands.h"

#include <QPainter>
#include <algorithm>
#include <cstring>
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

// Eight pixels into one byte of dots, the leftmost in the highest bit.
unsigned char dotsOf(const QRgb *pixels, int count)
{
    // A receipt is mostly paper: eight white pixels, read two at a time, need no gray.
    if (count == 8) {
        quint64 pairs[4];
        std::memcpy(pairs, pixels, sizeof pairs);
        constexpr quint64 white = 0x00ffffff00ffffffULL;
        if ((pairs[0] & pairs[1] & pairs[2] & pairs[3] & white) == white)
            return 0;
    }
    unsigned char dots = 0;
    for (int i = 0; i < count; ++i)
        if (qGray(pixels[i]) < darkBelow)
            dots |= static_cast<unsigned char>(0x80 >> i);
    return dots;
}

// Writes one GS v 0 band of rows top.. of image to out; returns the byte after it.
char *writeBand(char *out, const QImage &image, int top, int rows)
{
    const int width = image.width();
    const int widthBytes = (width + 7) / 8;
    *out++ = gs;
    *out++ = 'v';
    *out++ = '0';
    *out++ = 0;
    *out++ = static_cast<char>(widthBytes & 0xff);
    *out++ = static_cast<char>(widthBytes >> 8);
    *out++ = static_cast<char>(rows & 0xff);
    *out++ = static_cast<char>(rows >> 8);
    for (int y = top; y < top + rows; ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < width; x += 8)
            *out++ = static_cast<char>(dotsOf(line + x, std::min(8, width - x)));
    }
    return out;
}

} // namespace

QByteArray initialize()
{
    return bytes({esc, '@'});
}

QByteArray rasterImage(const QImage &image)
{
    QByteArray commands;
    appendRasterImage(commands, image);
    return commands;
}

void appendRasterImage(QByteArray &commands, const QImage &image)
{
    if (image.isNull())
        return;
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
    const qsizetype start = commands.size();
    const qsizetype end = start + rasterImageBytes(rgb.size());
    if (commands.capacity() < end)
        commands.reserve(std::max(end, 2 * commands.capacity()));
    commands.resize(end);
    char *out = commands.data() + start;
    for (int top = 0; top < rgb.height(); top += rasterBandRows)
        out = writeBand(out, rgb, top, std::min(rasterBandRows, rgb.height() - top));
}

qsizetype rasterImageBytes(QSize size)
{
    if (size.isEmpty())
        return 0;
    const qsizetype bands = (size.height() + rasterBandRows - 1) / rasterBandRows;
    return bands * 8 + qsizetype((size.width() + 7) / 8) * size.height();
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
