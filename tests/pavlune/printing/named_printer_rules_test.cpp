/*
 * Table-driven cases check the pure rules for named receipt printers. They cover reading a
 * "host:port" address, reading a key/value entry into a NamedPrinter with defaults or a problem
 * text, checking a printer against the others under a locale, and rendering where a printer is for
 * staff. Small builders start from a default NamedPrinter and set only the fields of one
 * connection kind, so each case states only what differs. Every entry that reads is also written
 * back with printerEntry and read again, so reading and writing must agree field by field.
 */
#include "pavlune/printing/named_printer_rules.h"

#include <gtest/gtest.h>

namespace
{

using receipt::NamedPrinter;
using receipt::PrinterConnection;
using receipt::PrinterEntry;

// Sets only the name and the installed system printer and leaves the connection at NamedPrinter's
// default. The "system printer, defaults" case expects an entry with no connection key to equal
// this, so that default is what reading falls back to.
NamedPrinter systemPrinter(const QString &name, const QString &installed)
{
    NamedPrinter printer;
    printer.name = name;
    printer.systemPrinter = installed;
    return printer;
}

// The port is given explicitly. The tests pass 9100 where no port is written, which is the port an
// address without one is expected to read as.
NamedPrinter tcpPrinter(const QString &name, const QString &host, quint16 port)
{
    NamedPrinter printer;
    printer.name = name;
    printer.connection = PrinterConnection::Tcp;
    printer.host = host;
    printer.port = port;
    return printer;
}

// The device path goes into device, not host, although the entry tests write it under the
// "address" key.
NamedPrinter usbPrinter(const QString &name, const QString &device)
{
    NamedPrinter printer;
    printer.name = name;
    printer.connection = PrinterConnection::UsbDevice;
    printer.device = device;
    return printer;
}

// Takes the printer by value so the lambda edits a copy. A const case table can then derive a
// variant of a base printer, such as bar with widthDots 383, without a mutable local for each.
template <typename Change> NamedPrinter changed(NamedPrinter printer, Change change)
{
    change(printer);
    return printer;
}

TEST(NamedPrinterRules, AddressesReadAsHostAndPort)
{
    struct Case {
        const char *text;
        // When host is nullptr the case must be refused and its port is not looked at.
        const char *host; // nullptr: refused
        quint16 port;
    };
    // Accepted forms: spaces around the text are trimmed, a missing port becomes 9100, brackets
    // are stripped from IPv6, and a bare IPv6 such as fe80::1 is kept whole as the host rather
    // than split at a colon. Refused forms: an empty host, an empty or zero port, 65536 or more, a
    // port with a letter, sign or space, a host with a space or slash, an unclosed bracket, text
    // after ']' that is not ':', and empty brackets.
    const Case cases[] = {
        {"192.168.1.50:9100", "192.168.1.50", 9100},
        {"printer.lan", "printer.lan", 9100},
        {" 10.0.0.5:9101 ", "10.0.0.5", 9101},
        {"[fe80::1]:9102", "fe80::1", 9102},
        {"[::1]", "::1", 9100},
        {"fe80::1", "fe80::1", 9100},
        {"kitchen:65535", "kitchen", 65535},
        {"", nullptr, 0},
        {":9100", nullptr, 0},
        {"kitchen:", nullptr, 0},
        {"kitchen:0", nullptr, 0},
        {"kitchen:65536", nullptr, 0},
        {"kitchen:91OO", nullptr, 0},
        {"kitchen:+80", nullptr, 0},
        {"kitchen: 80", nullptr, 0},
        {"front desk:9100", nullptr, 0},
        {"kitchen/lp:9100", nullptr, 0},
        {"[::1", nullptr, 0},
        {"[::1]9100", nullptr, 0},
        {"[]:9100", nullptr, 0},
    };
    for (const Case &c : cases) {
        // The case text is a char literal, so it is turned into a QString before parsing.
        const auto address = receipt::parsePrinterAddress(QString::fromUtf8(c.text));
        if (!c.host) {
            // EXPECT rather than ASSERT, so one wrong case is reported and the loop still checks
            // the rest. Streaming c.text names the failing input.
            EXPECT_FALSE(address) << c.text;
            continue;
        }
        // ASSERT stops here before the optional is dereferenced on the next lines.
        ASSERT_TRUE(address) << c.text;
        EXPECT_EQ(address->host, QLatin1String(c.host)) << c.text;
        EXPECT_EQ(address->port, c.port) << c.text;
    }
}

TEST(NamedPrinterRules, EntriesReadWithDefaultsForWhatTheyLeaveOut)
{
    // Every field differs from its default here, so the "every key" case proves each key is read
    // into its own field.
    NamedPrinter kitchen = tcpPrinter(QStringLiteral("厨房"), QStringLiteral("192.168.1.50"), 9101);
    // The layout values stay text, in the order columnStops, topMargin, lineSpacing, fontSize,
    // matching the entry keys of the same names.
    kitchen.texts = {QStringLiteral("0,3,5"), QStringLiteral("0.2"), QStringLiteral("0.6"),
                     QStringLiteral("12")};
    kitchen.dotsPerInch = 180;
    kitchen.widthDots = 384;
    kitchen.cut = escpos::CutMode::Full;
    // drawerPulseMs is read into drawerOnMs and drawerPauseMs into drawerOffMs.
    kitchen.drawerPin = 1;
    kitchen.drawerOnMs = 50;
    kitchen.drawerOffMs = 250;

    struct Case {
        const char *name;
        PrinterEntry entry;
        NamedPrinter printer;
    };
    // The cases show that values are trimmed (" 厨房 ", " 384"), connection and cut words are
    // matched regardless of case ("TCP", "None"), a TCP address without a port gets 9100, and a
    // USB device is read from "address".
    const Case cases[] = {
        {"every key",
         {{"name", " 厨房 "},
          {"connection", "tcp"},
          {"address", "192.168.1.50:9101"},
          {"columnStops", "0,3,5"},
          {"topMargin", "0.2"},
          {"lineSpacing", "0.6"},
          {"fontSize", "12"},
          {"dpi", "180"},
          {"widthDots", " 384"},
          {"cut", "full"},
          {"drawerPin", "1"},
          {"drawerPulseMs", "50"},
          {"drawerPauseMs", "250"}},
         kitchen},
        {"system printer, defaults",
         {{"name", "收银"}, {"systemPrinter", "Receipt-PDF"}},
         systemPrinter(QStringLiteral("收银"), QStringLiteral("Receipt-PDF"))},
        {"port left out",
         {{"name", "吧台"}, {"connection", "TCP"}, {"address", "bar.lan"}},
         tcpPrinter(QStringLiteral("吧台"), QStringLiteral("bar.lan"), 9100)},
        {"usb device",
         {{"name", "吧台"}, {"connection", "usb"}, {"address", "/dev/usb/lp0"}, {"cut", "None"}},
         changed(usbPrinter(QStringLiteral("吧台"), QStringLiteral("/dev/usb/lp0")),
                 [](NamedPrinter &p) { p.cut = escpos::CutMode::None; })},
    };
    for (const Case &c : cases) {
        const receipt::PrinterEntryReading reading = receipt::readPrinterEntry(c.entry);
        // On failure, the reading's problem text is printed beside the case name.
        ASSERT_TRUE(reading.printer) << c.name << ": " << reading.problem.toStdString();
        EXPECT_EQ(*reading.printer, c.printer) << c.name;
        // This is the round trip: the expected printer is written as an entry and must read back
        // equal.
        EXPECT_EQ(*receipt::readPrinterEntry(receipt::printerEntry(c.printer)).printer, c.printer)
            << c.name << " does not read back as it was written";
    }
}

TEST(NamedPrinterRules, EntriesThatDoNotReadSayWhy)
{
    struct Case {
        PrinterEntry entry;
        const char *problem;
    };
    // Each problem quotes the key and its raw value. A TCP entry without an address reports an
    // empty address, so TCP needs one. Numbers must be whole, so "0.5" is refused, and so is "2O3"
    // with a letter O.
    const Case cases[] = {
        {{{"name", "厨房"}, {"connection", "serial"}}, "connection 'serial' is none of system, tcp, usb"},
        {{{"name", "厨房"}, {"connection", "tcp"}, {"address", "kitchen:abc"}},
         "address 'kitchen:abc' is not host:port"},
        {{{"name", "厨房"}, {"connection", "tcp"}}, "address '' is not host:port"},
        {{{"name", "厨房"}, {"dpi", "2O3"}}, "dpi '2O3' is not a whole number"},
        {{{"name", "厨房"}, {"drawerPauseMs", "0.5"}}, "drawerPauseMs '0.5' is not a whole number"},
        {{{"name", "厨房"}, {"cut", "half"}}, "cut 'half' is none of full, partial, none"},
    };
    for (const Case &c : cases) {
        const receipt::PrinterEntryReading reading = receipt::readPrinterEntry(c.entry);
        // The expected problem is streamed so a failing case can be found.
        EXPECT_FALSE(reading.printer) << c.problem;
        EXPECT_EQ(reading.problem, QString::fromUtf8(c.problem));
    }
}

TEST(NamedPrinterRules, OnlyPrintersTheShellCanUseAreKept)
{
    // These are the printers already configured. A new printer's name is checked against theirs.
    const std::vector<NamedPrinter> others{
        systemPrinter(QStringLiteral("收银"), QStringLiteral("Receipt-PDF")),
        tcpPrinter(QStringLiteral("厨房"), QStringLiteral("10.0.0.9"), 9100)};
    // A valid TCP base for the derived cases. Its name is not among the others, so only the
    // changed field can cause a problem.
    const NamedPrinter bar = tcpPrinter(QStringLiteral("吧台"), QStringLiteral("10.0.0.8"), 9100);
    struct Case {
        const char *name;
        NamedPrinter printer;
        QLocale::Language language;
        // An empty expected text means namedPrinterProblem must return an empty string.
        const char *problem; // empty: kept
    };
    // Limits the cases pin down: widthDots from 384 to 832 inclusive (383 and 833 refused), dpi 50
    // refused, drawer pin 0 or 1, drawerOnMs 511 refused, and font size a whole number above zero
    // ("10.5" refused). Names are trimmed before comparing, so "  " counts as no name and " 厨房"
    // clashes with an existing "厨房". A system printer with widthDots 0 is still kept.
    const Case cases[] = {
        {"system printer", systemPrinter(QStringLiteral("前台"), QStringLiteral("Receipt-PDF")), QLocale::C,
         ""},
        {"network printer", bar, QLocale::C, ""},
        {"usb printer", usbPrinter(QStringLiteral("吧台"), QStringLiteral("/dev/usb/lp0")), QLocale::C, ""},
        {"narrowest paper", changed(bar, [](NamedPrinter &p) { p.widthDots = 384; }), QLocale::C, ""},
        {"widest paper", changed(bar, [](NamedPrinter &p) { p.widthDots = 832; }), QLocale::C, ""},
        {"a system printer's thermal values are not used",
         changed(systemPrinter(QStringLiteral("前台"), QStringLiteral("Receipt-PDF")),
                 [](NamedPrinter &p) { p.widthDots = 0; }),
         QLocale::C, ""},
        {"no name", systemPrinter(QStringLiteral("  "), QStringLiteral("Receipt-PDF")), QLocale::C,
         "请输入打印机名称"},
        {"name taken", systemPrinter(QStringLiteral(" 厨房"), QStringLiteral("Receipt-PDF")), QLocale::C,
         "已有名为“厨房”的打印机"},
        {"no system printer", systemPrinter(QStringLiteral("前台"), QStringLiteral(" ")), QLocale::C,
         "请选择系统打印机"},
        {"no host", tcpPrinter(QStringLiteral("吧台"), QString(), 9100), QLocale::C,
         "请输入网络打印机的地址（主机:端口）"},
        {"port 0", tcpPrinter(QStringLiteral("吧台"), QStringLiteral("10.0.0.8"), 0), QLocale::C,
         "网络打印机的端口应在1到65535之间"},
        {"no device", usbPrinter(QStringLiteral("吧台"), QStringLiteral(" ")), QLocale::C,
         "请输入USB打印机的设备"},
        {"paper too narrow", changed(bar, [](NamedPrinter &p) { p.widthDots = 383; }), QLocale::C,
         "打印宽度应在384到832点之间"},
        {"paper too wide", changed(bar, [](NamedPrinter &p) { p.widthDots = 833; }), QLocale::C,
         "打印宽度应在384到832点之间"},
        {"resolution", changed(bar, [](NamedPrinter &p) { p.dotsPerInch = 50; }), QLocale::C,
         "打印头分辨率应在100到600 dpi之间"},
        {"drawer pin", changed(bar, [](NamedPrinter &p) { p.drawerPin = 2; }), QLocale::C,
         "钱箱引脚应为0或1"},
        {"drawer pulse", changed(bar, [](NamedPrinter &p) { p.drawerOnMs = 511; }), QLocale::C,
         "钱箱脉冲和间隔时间应在0到510毫秒之间"},
        {"font size", changed(bar, [](NamedPrinter &p) { p.texts.fontSize = QStringLiteral("10.5"); }),
         QLocale::C, "字体大小应为大于0的整数"},
        {"column stops",
         changed(bar, [](NamedPrinter &p) { p.texts.columnStops = QStringLiteral("0,3.8,x"); }), QLocale::C,
         "列间的距离坐标应为以英文,号隔开的数字"},
        {"no column stops", changed(bar, [](NamedPrinter &p) { p.texts.columnStops = QStringLiteral(" "); }),
         QLocale::C, "列间的距离坐标应为以英文,号隔开的数字"},
        {"top margin", changed(bar, [](NamedPrinter &p) { p.texts.topMargin = QStringLiteral("0,5"); }),
         QLocale::C, "顶部距离应为数字"},
        {"layout in the locale's notation",
         changed(bar,
                 [](NamedPrinter &p) {
                     // Column stops stay a comma-separated list even in a locale whose decimal
                     // separator is a comma.
                     p.texts.columnStops = QStringLiteral("0,3,5");
                     // The "top margin" case refuses "0,5" under QLocale::C. With QLocale::German
                     // it reads as a decimal number and is kept.
                     p.texts.topMargin = QStringLiteral("0,5");
                     p.texts.lineSpacing = QStringLiteral("0,4");
                 }),
         QLocale::German, ""},
        {"line spacing", changed(bar, [](NamedPrinter &p) { p.texts.lineSpacing = QString(); }), QLocale::C,
         "行距应为数字"},
    };
    // The QString result is turned into std::string, so gtest compares it with the char literal
    // and prints both as text when they differ.
    for (const Case &c : cases)
        EXPECT_EQ(receipt::namedPrinterProblem(c.printer, others, QLocale(c.language)).toStdString(),
                  c.problem)
            << c.name;
}

TEST(NamedPrinterRules, WhereAPrinterIsReadsAsStaffWriteIt)
{
    // For a system printer, the address shown is the installed printer's name.
    EXPECT_EQ(
        receipt::printerAddressText(systemPrinter(QStringLiteral("收银"), QStringLiteral("Receipt-PDF"))),
        QStringLiteral("Receipt-PDF"));
    EXPECT_EQ(
        receipt::printerAddressText(tcpPrinter(QStringLiteral("厨房"), QStringLiteral("10.0.0.9"), 9100)),
        QStringLiteral("10.0.0.9:9100"));
    // IPv6 is bracketed so the colon before the port is unambiguous. This is the form
    // parsePrinterAddress accepts back, as in "[fe80::1]:9102".
    EXPECT_EQ(
        receipt::printerAddressText(tcpPrinter(QStringLiteral("厨房"), QStringLiteral("fe80::1"), 9101)),
        QStringLiteral("[fe80::1]:9101"));
    EXPECT_EQ(receipt::printerAddressText(usbPrinter(QStringLiteral("吧台"), QStringLiteral("/dev/usb/lp1"))),
              QStringLiteral("/dev/usb/lp1"));
    // Each connection kind has its own fixed caption.
    EXPECT_EQ(receipt::connectionCaption(PrinterConnection::System), QStringLiteral("系统打印机"));
    EXPECT_EQ(receipt::connectionCaption(PrinterConnection::Tcp), QStringLiteral("网络热敏打印机"));
    EXPECT_EQ(receipt::connectionCaption(PrinterConnection::UsbDevice), QStringLiteral("USB热敏打印机"));
}

} // namespace
