// The ESC/POS commands byte for byte, and the status answers bit for bit.
#include "layers/escpos/escpos_commands.h"

#include <QPainter>
#include <gtest/gtest.h>
#include <vector>

using namespace escpos;

namespace
{

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

QImage whiteImage(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    return image;
}

// The header of a GS v 0 band: width in bytes, height in rows.
QByteArray bandHeader(int widthBytes, int rows)
{
    QByteArray header = hex("1d763000");
    header.append(char(widthBytes & 0xff)).append(char(widthBytes >> 8));
    header.append(char(rows & 0xff)).append(char(rows >> 8));
    return header;
}

} // namespace

TEST(EscposCommands, InitializeIsEscAt)
{
    EXPECT_EQ(initialize(), hex("1b40"));
}

TEST(EscposCommands, ASmallImageComesOutDotForDotPaddedToWholeBytes)
{
    QImage image = whiteImage(10, 2);
    image.setPixel(0, 0, qRgb(0, 0, 0));
    image.setPixel(9, 0, qRgb(0, 0, 0));
    for (int x = 1; x <= 8; ++x)
        image.setPixel(x, 1, qRgb(0, 0, 0));
    // Row 0: dot 0 and dot 9; row 1: dots 1 to 8. Two bytes a row, the six dots past 10 white.
    EXPECT_EQ(rasterImage(image), hex("1d76300002000200"
                                      "8040"
                                      "7f80"));
}

TEST(EscposCommands, AWidthIsPaddedToWholeBytes)
{
    const struct {
        int width;
        int widthBytes;
    } cases[] = {{1, 1}, {8, 1}, {9, 2}, {384, 48}, {576, 72}, {577, 73}};
    for (const auto &c : cases) {
        const QByteArray bytes = rasterImage(whiteImage(c.width, 3));
        EXPECT_EQ(bytes.left(8), bandHeader(c.widthBytes, 3)) << c.width;
        EXPECT_EQ(bytes.size(), 8 + c.widthBytes * 3) << c.width;
        EXPECT_EQ(bytes.mid(8), QByteArray(c.widthBytes * 3, '\0')) << "white prints nothing, " << c.width;
    }
}

TEST(EscposCommands, ADotIsPrintedWhereTheGrayIsBelowTheMiddle)
{
    const struct {
        QRgb colour;
        bool dot;
    } cases[] = {
        {qRgb(0, 0, 0), true},        {qRgb(255, 255, 255), false}, {qRgb(127, 127, 127), true},
        {qRgb(128, 128, 128), false}, {qRgb(255, 0, 0), true},      {qRgb(0, 0, 255), true},
        {qRgb(255, 255, 0), false},   {qRgba(0, 0, 0, 0), false},   {qRgba(0, 0, 0, 255), true},
        {qRgba(0, 0, 0, 200), true},  {qRgba(0, 0, 0, 60), false},  {qRgba(255, 255, 255, 0), false},
    };
    for (const auto &c : cases) {
        QImage image(8, 1, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        image.setPixel(0, 0, c.colour);
        const QByteArray bytes = rasterImage(image);
        ASSERT_EQ(bytes.size(), 9);
        EXPECT_EQ(bytes[8] == char(0x80), c.dot) << std::hex << c.colour;
        EXPECT_TRUE(bytes[8] == char(0x80) || bytes[8] == 0)
            << "transparent is paper, " << std::hex << c.colour;
    }
}

TEST(EscposCommands, ATallImageGoesInBandsOfAtMost256Rows)
{
    ASSERT_EQ(rasterBandRows, 256);
    const struct {
        int height;
        std::vector<int> bands;
    } cases[] = {{1, {1}},        {255, {255}},          {256, {256}},
                 {257, {256, 1}}, {600, {256, 256, 88}}, {768, {256, 256, 256}}};
    for (const auto &c : cases) {
        // Row y has dot y % 8, so every band's rows can be told apart.
        QImage image = whiteImage(8, c.height);
        for (int y = 0; y < c.height; ++y)
            image.setPixel(y % 8, y, qRgb(0, 0, 0));
        const QByteArray bytes = rasterImage(image);
        qsizetype at = 0;
        int row = 0;
        for (const int rows : c.bands) {
            ASSERT_EQ(bytes.mid(at, 8), bandHeader(1, rows)) << c.height << " at row " << row;
            for (int i = 0; i < rows; ++i, ++row)
                ASSERT_EQ(static_cast<unsigned char>(bytes[at + 8 + i]), 0x80 >> (row % 8)) << c.height;
            at += 8 + rows;
        }
        EXPECT_EQ(at, bytes.size()) << c.height;
        EXPECT_EQ(row, c.height);
    }
}

TEST(EscposCommands, ThePageGoesIntoOneBufferBandByBand)
{
    const struct {
        QSize size;
        qsizetype bytes;
    } cases[] = {{{576, 1}, 8 + 72},  {{576, 256}, 8 + 72 * 256},  {{576, 257}, 16 + 72 * 257},
                 {{9, 3}, 8 + 2 * 3}, {{384, 600}, 24 + 48 * 600}, {{0, 0}, 0}};
    for (const auto &c : cases) {
        const QImage image = c.size.isEmpty() ? QImage() : whiteImage(c.size.width(), c.size.height());
        EXPECT_EQ(rasterImageBytes(c.size), c.bytes) << c.size.width() << "x" << c.size.height();
        EXPECT_EQ(rasterImage(image).size(), c.bytes) << c.size.width() << "x" << c.size.height();
    }
    QImage first = whiteImage(16, 300);
    first.setPixel(15, 299, qRgb(0, 0, 0));
    QImage second = whiteImage(8, 2);
    second.fill(Qt::black);
    QByteArray commands = initialize();
    appendRasterImage(commands, first);
    appendRasterImage(commands, second);
    EXPECT_EQ(commands, initialize() + rasterImage(first) + rasterImage(second));
}

TEST(EscposCommands, ANullImageSendsNothing)
{
    EXPECT_TRUE(rasterImage(QImage()).isEmpty());
}

TEST(EscposCommands, CutFeedsAndCutsOrOnlyFeeds)
{
    EXPECT_EQ(cut(CutMode::Full), hex("1d564100"));
    EXPECT_EQ(cut(CutMode::Partial), hex("1d564200"));
    EXPECT_EQ(cut(CutMode::None), hex("1b6404"));
}

TEST(EscposCommands, DrawerPulseTimesAreCountedIn2MsAndHeldTo255)
{
    const struct {
        int pin, onMs, offMs;
        const char *bytes;
    } cases[] = {
        {0, 100, 200, "1b70003264"}, {1, 100, 200, "1b70013264"},  {2, 100, 200, "1b70003264"},
        {-1, 0, 0, "1b70000000"},    {0, 1, 3, "1b70000102"},      {0, 101, 99, "1b70003332"},
        {0, 510, 511, "1b7000ffff"}, {0, 2000, -10, "1b7000ff00"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(drawerPulse(c.pin, c.onMs, c.offMs), hex(c.bytes))
            << c.pin << " " << c.onMs << " " << c.offMs;
}

TEST(EscposCommands, StatusRequests)
{
    EXPECT_EQ(realTimeStatusRequest(1), hex("100401"));
    EXPECT_EQ(realTimeStatusRequest(2), hex("100402"));
    EXPECT_EQ(realTimeStatusRequest(3), hex("100403"));
    EXPECT_EQ(realTimeStatusRequest(4), hex("100404"));
    EXPECT_TRUE(realTimeStatusRequest(0).isEmpty());
    EXPECT_TRUE(realTimeStatusRequest(5).isEmpty());
    EXPECT_EQ(processedMarkerRequest(), hex("1d7201"));
}

namespace
{

PrinterStatus statusOf(bool offline, bool coverOpen, bool paperOut, bool paperNearEnd, bool error,
                       bool feeding = false)
{
    PrinterStatus status;
    status.offline = offline;
    status.coverOpen = coverOpen;
    status.paperOut = paperOut;
    status.paperNearEnd = paperNearEnd;
    status.error = error;
    status.feeding = feeding;
    return status;
}

} // namespace

TEST(EscposStatus, EveryBitOfTheFourAnswers)
{
    //                     offline cover  paperOut nearEnd error  feeding
    const PrinterStatus none = statusOf(false, false, false, false, false);
    const struct {
        int n;
        unsigned char byte;
        PrinterStatus expected;
    } cases[] = {
        {1, 0x12, none},
        {1, 0x16, none}, // drawer kick-out connector pin 3
        {1, 0x1a, statusOf(true, false, false, false, false)},
        {1, 0x32, none}, // waiting for online recovery
        {1, 0x52, none}, // feed button held
        {2, 0x12, none},
        {2, 0x16, statusOf(false, true, false, false, false)},
        {2, 0x1a, statusOf(false, false, false, false, false, true)},
        {2, 0x32, statusOf(false, false, true, false, false)},
        {2, 0x52, statusOf(false, false, false, false, true)},
        {2, 0x76, statusOf(false, true, true, false, true)},
        {3, 0x12, none},
        {3, 0x16, statusOf(false, false, false, false, true)}, // mechanical error
        {3, 0x1a, statusOf(false, false, false, false, true)}, // cutter error
        {3, 0x32, statusOf(false, false, false, false, true)}, // unrecoverable error
        {3, 0x52, statusOf(false, false, false, false, true)}, // automatically recoverable error
        {4, 0x12, none},
        {4, 0x16, statusOf(false, false, false, true, false)},
        {4, 0x1a, statusOf(false, false, false, true, false)},
        {4, 0x1e, statusOf(false, false, false, true, false)},
        {4, 0x32, statusOf(false, false, true, false, false)},
        {4, 0x52, statusOf(false, false, true, false, false)},
        {4, 0x72, statusOf(false, false, true, false, false)},
        {4, 0x7e, statusOf(false, false, true, true, false)},
    };
    for (const auto &c : cases) {
        PrinterStatus status;
        EXPECT_TRUE(readRealTimeStatus(c.n, c.byte, status)) << c.n << " " << int(c.byte);
        EXPECT_EQ(status, c.expected) << "DLE EOT " << c.n << " answered " << std::hex << int(c.byte);
    }
}

TEST(EscposStatus, AnAnswerSetsOnlyWhatItReports)
{
    const PrinterStatus all = statusOf(true, true, true, true, true, true);
    const struct {
        int n;
        PrinterStatus expected;
    } cases[] = {
        {1, statusOf(false, true, true, true, true, true)},
        {2, statusOf(true, false, false, true, false, false)},
        {3, statusOf(true, true, true, true, false, true)},
        {4, statusOf(true, true, false, false, true, true)},
    };
    for (const auto &c : cases) {
        PrinterStatus status = all;
        ASSERT_TRUE(readRealTimeStatus(c.n, 0x12, status));
        EXPECT_EQ(status, c.expected) << c.n;
    }
}

TEST(EscposStatus, BytesThatAreNoAnswerAreRefusedAndChangeNothing)
{
    const PrinterStatus before = statusOf(false, true, false, true, false);
    // Each breaks one fixed bit (bit 1 and 4 set, 0 and 7 clear), or is no answer at all.
    const unsigned char bytes[] = {0x00, 0x02, 0x10, 0x13, 0x11, 0x92, 0xff, 0x03, 0x0c};
    for (int n = 1; n <= 4; ++n)
        for (const unsigned char byte : bytes) {
            PrinterStatus status = before;
            EXPECT_FALSE(readRealTimeStatus(n, byte, status)) << n << " " << int(byte);
            EXPECT_EQ(status, before) << n << " " << int(byte);
        }
    for (const int n : {0, 5, -1}) {
        PrinterStatus status = before;
        EXPECT_FALSE(readRealTimeStatus(n, 0x12, status)) << n;
        EXPECT_EQ(status, before);
    }
}

TEST(EscposStatus, TheProcessedMarkersAnswer)
{
    const struct {
        unsigned char byte;
        bool valid;
        bool nearEnd;
        bool paperOut;
    } cases[] = {
        {0x00, true, false, false},  {0x03, true, true, false},   {0x01, true, true, false},
        {0x0c, true, false, true},   {0x0f, true, true, true},    {0x60, true, false, false},
        {0x10, false, false, false}, {0x12, false, false, false}, {0x80, false, false, false},
        {0x93, false, false, false},
    };
    for (const auto &c : cases) {
        PrinterStatus status;
        status.coverOpen = true;
        EXPECT_EQ(readProcessedMarker(c.byte, status), c.valid) << int(c.byte);
        EXPECT_EQ(status.paperNearEnd, c.nearEnd) << int(c.byte);
        EXPECT_EQ(status.paperOut, c.paperOut) << int(c.byte);
        EXPECT_TRUE(status.coverOpen) << "the marker does not report the cover";
    }
}
