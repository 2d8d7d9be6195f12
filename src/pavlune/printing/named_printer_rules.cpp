/*
 * Reads, writes and checks named printers. readPrinterEntry turns a key-to-text map into a
 * NamedPrinter, keeps the defaults for absent keys and stops at the first unreadable value with an
 * English problem text. printerEntry writes every field under the keys readPrinterEntry reads.
 * namedPrinterProblem returns the first user-facing problem, or empty text when the printer is
 * acceptable. Connection and cut names go through two small tables used in both directions.
 * parsePrinterAddress reads host[:port], bracketed IPv6 included.
 */
#include "pavlune/printing/named_printer_rules.h"

#include "pavlune/printing/receipt_layout.h"

#include <array>
#include <utility>

namespace receipt
{

namespace
{

// Read by both valueNamed and nameOf; a value without a row here cannot be read and is written as
// empty text.
constexpr std::array<std::pair<PrinterConnection, const char *>, 3> connectionNames{
    {{PrinterConnection::System, "system"},
     {PrinterConnection::Tcp, "tcp"},
     {PrinterConnection::UsbDevice, "usb"}}};

constexpr std::array<std::pair<escpos::CutMode, const char *>, 3> cutNames{
    {{escpos::CutMode::Full, "full"},
     {escpos::CutMode::Partial, "partial"},
     {escpos::CutMode::None, "none"}}};

template <typename Value, std::size_t Count>
std::optional<Value> valueNamed(const std::array<std::pair<Value, const char *>, Count> &names,
                                const QString &text)
{
    // Case and outer blanks are ignored: " TCP " reads as Tcp, and an unknown name gives nullopt.
    const QString name = text.trimmed().toLower();
    for (const auto &[value, candidate] : names)
        if (name == QLatin1String(candidate))
            return value;
    return std::nullopt;
}

template <typename Value, std::size_t Count>
QString nameOf(const std::array<std::pair<Value, const char *>, Count> &names, Value value)
{
    for (const auto &[candidate, name] : names)
        if (candidate == value)
            return QLatin1String(name);
    // Empty when the value has no row in the table.
    return QString();
}

bool hasBlank(const QString &text)
{
    // Whitespace and control characters both count, so a tab or newline inside a host is refused.
    for (const QChar c : text)
        if (c.isSpace() || c.category() == QChar::Other_Control)
            return true;
    return false;
}

std::optional<quint16> readPort(const QString &text)
{
    // Only 1 to 5 ASCII digits pass, so "+80" and "-1" fail before toUInt runs.
    if (text.isEmpty() || text.size() > 5)
        return std::nullopt;
    for (const QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
    const uint port = text.toUInt();
    // "0" and "65536" are refused; "08080" reads as 8080.
    if (port == 0 || port > 65535)
        return std::nullopt;
    return static_cast<quint16>(port);
}

bool inRange(int value, int low, int high)
{
    return value >= low && value <= high;
}

// Returns the first problem in the order column stops, top margin, line spacing, font size;
// decimals are read with the given locale.
QString layoutProblem(const ReceiptSettingsTexts &texts, const QLocale &locale)
{
    const QStringList stops = SplitPieces(trimBlanks(texts.columnStops), QStringLiteral(","));
    if (stops.isEmpty())
        return QStringLiteral("列间的距离坐标应为以英文,号隔开的数字");
    for (const QString &stop : stops)
        if (!readDecimal(stop, locale))
            return QStringLiteral("列间的距离坐标应为以英文,号隔开的数字");
    if (!readDecimal(texts.topMargin, locale))
        return QStringLiteral("顶部距离应为数字");
    if (!readDecimal(texts.lineSpacing, locale))
        return QStringLiteral("行距应为数字");
    bool ok = false;
    // A font size that fails to parse reads as 0, so "abc", "0" and "-3" all give the same
    // problem.
    if (trimBlanks(texts.fontSize).toInt(&ok, 10) <= 0 || !ok)
        return QStringLiteral("字体大小应为大于0的整数");
    return QString();
}

} // namespace

// "[::1]:9100" gives host ::1 and port 9100, and "[::1]" keeps PrinterAddress's default port.
// "kitchen:9100" splits at the colon, and "fe80::1" with several colons is taken whole as the
// host.
std::optional<PrinterAddress> parsePrinterAddress(const QString &text)
{
    const QString address = text.trimmed();
    PrinterAddress parsed;
    std::optional<QString> port;
    if (address.startsWith(QLatin1Char('['))) {
        const qsizetype close = address.indexOf(QLatin1Char(']'));
        if (close < 0)
            return std::nullopt;
        // "[]" leaves an empty host, which is refused below.
        parsed.host = address.mid(1, close - 1);
        const QString rest = address.mid(close + 1);
        // Text after the closing bracket must start with a colon: "[::1]x" fails.
        if (!rest.isEmpty() && !rest.startsWith(QLatin1Char(':')))
            return std::nullopt;
        if (!rest.isEmpty())
            port = rest.mid(1);
    } else if (address.count(QLatin1Char(':')) == 1) {
        parsed.host = address.section(QLatin1Char(':'), 0, 0);
        port = address.section(QLatin1Char(':'), 1);
    } else {
        // No port, or an IPv6 address without brackets, which cannot carry one.
        parsed.host = address;
    }
    // A slash is refused, so a URL cannot pass as a host.
    if (parsed.host.isEmpty() || hasBlank(parsed.host) || parsed.host.contains(QLatin1Char('/')))
        return std::nullopt;
    if (port) {
        // "host:" gives an empty port, which readPort refuses.
        const std::optional<quint16> number = readPort(*port);
        if (!number)
            return std::nullopt;
        parsed.port = *number;
    }
    return parsed;
}

QString connectionCaption(PrinterConnection connection)
{
    switch (connection) {
    case PrinterConnection::System:
        return QStringLiteral("系统打印机");
    case PrinterConnection::Tcp:
        return QStringLiteral("网络热敏打印机");
    case PrinterConnection::UsbDevice:
        return QStringLiteral("USB热敏打印机");
    }
    return QString();
}

QString printerAddressText(const NamedPrinter &printer)
{
    switch (printer.connection) {
    case PrinterConnection::System:
        return printer.systemPrinter;
    case PrinterConnection::Tcp:
        // A host with a colon is IPv6, so it is bracketed to let parsePrinterAddress read it back
        // as one host.
        if (printer.host.contains(QLatin1Char(':')))
            return QStringLiteral("[%1]:%2").arg(printer.host).arg(printer.port);
        return QStringLiteral("%1:%2").arg(printer.host).arg(printer.port);
    case PrinterConnection::UsbDevice:
        return printer.device;
    }
    return QString();
}

PrinterEntryReading readPrinterEntry(const PrinterEntry &entry)
{
    const auto text = [&](const char *key) { return entry.value(QLatin1String(key)); };
    const auto has = [&](const char *key) { return entry.contains(QLatin1String(key)); };
    const auto failed = [](const QString &problem) { return PrinterEntryReading{std::nullopt, problem}; };

    NamedPrinter printer;
    printer.name = text("name").trimmed();
    // Without a connection key the printer stays System.
    if (has("connection")) {
        const auto connection = valueNamed(connectionNames, text("connection"));
        if (!connection)
            return failed(
                QStringLiteral("connection '%1' is none of system, tcp, usb").arg(text("connection")));
        printer.connection = *connection;
    }
    switch (printer.connection) {
    case PrinterConnection::System:
        // Not checked here; an empty name is caught later by namedPrinterProblem.
        printer.systemPrinter = trimBlanks(text("systemPrinter"));
        break;
    case PrinterConnection::Tcp: {
        // A Tcp entry needs an address, and an absent one reads as empty text and fails.
        const std::optional<PrinterAddress> address = parsePrinterAddress(text("address"));
        if (!address)
            return failed(QStringLiteral("address '%1' is not host:port").arg(text("address")));
        printer.host = address->host;
        printer.port = address->port;
        break;
    }
    case PrinterConnection::UsbDevice:
        printer.device = text("address").trimmed();
        break;
    }

    // Layout texts are copied unchanged, and only when present; layoutProblem checks them later.
    const auto layoutText = [&](const char *key, QString &field) {
        if (has(key))
            field = text(key);
    };
    layoutText("columnStops", printer.texts.columnStops);
    layoutText("topMargin", printer.texts.topMargin);
    layoutText("lineSpacing", printer.texts.lineSpacing);
    layoutText("fontSize", printer.texts.fontSize);

    // The entry keys drawerPulseMs and drawerPauseMs fill drawerOnMs and drawerOffMs; ranges are
    // checked only by namedPrinterProblem.
    const std::pair<const char *, int *> numbers[] = {{"dpi", &printer.dotsPerInch},
                                                      {"widthDots", &printer.widthDots},
                                                      {"drawerPin", &printer.drawerPin},
                                                      {"drawerPulseMs", &printer.drawerOnMs},
                                                      {"drawerPauseMs", &printer.drawerOffMs}};
    for (const auto &[key, field] : numbers) {
        if (!has(key))
            continue;
        bool ok = false;
        // " 203 " reads as 203, while "203dpi" or an empty value fails.
        const int value = text(key).trimmed().toInt(&ok, 10);
        if (!ok)
            return failed(QStringLiteral("%1 '%2' is not a whole number").arg(QLatin1String(key), text(key)));
        *field = value;
    }
    if (has("cut")) {
        const auto cut = valueNamed(cutNames, text("cut"));
        if (!cut)
            return failed(QStringLiteral("cut '%1' is none of full, partial, none").arg(text("cut")));
        printer.cut = *cut;
    }
    // The problem text is empty on success.
    return {printer, QString()};
}

PrinterEntry printerEntry(const NamedPrinter &printer)
{
    PrinterEntry entry;
    entry.insert(QStringLiteral("name"), printer.name);
    entry.insert(QStringLiteral("connection"), nameOf(connectionNames, printer.connection));
    // Only one of systemPrinter or address is written, matching what readPrinterEntry reads for
    // that connection.
    if (printer.connection == PrinterConnection::System)
        entry.insert(QStringLiteral("systemPrinter"), printer.systemPrinter);
    else
        entry.insert(QStringLiteral("address"), printerAddressText(printer));
    entry.insert(QStringLiteral("columnStops"), printer.texts.columnStops);
    entry.insert(QStringLiteral("topMargin"), printer.texts.topMargin);
    entry.insert(QStringLiteral("lineSpacing"), printer.texts.lineSpacing);
    entry.insert(QStringLiteral("fontSize"), printer.texts.fontSize);
    entry.insert(QStringLiteral("dpi"), QString::number(printer.dotsPerInch));
    entry.insert(QStringLiteral("widthDots"), QString::number(printer.widthDots));
    entry.insert(QStringLiteral("cut"), nameOf(cutNames, printer.cut));
    entry.insert(QStringLiteral("drawerPin"), QString::number(printer.drawerPin));
    entry.insert(QStringLiteral("drawerPulseMs"), QString::number(printer.drawerOnMs));
    entry.insert(QStringLiteral("drawerPauseMs"), QString::number(printer.drawerOffMs));
    return entry;
}

// others must not include the printer being checked, or its own name counts as taken.
QString namedPrinterProblem(const NamedPrinter &printer, const std::vector<NamedPrinter> &others,
                            const QLocale &locale)
{
    const QString name = printer.name.trimmed();
    if (name.isEmpty())
        return QStringLiteral("请输入打印机名称");
    // Names are compared after trimming and are case-sensitive.
    for (const NamedPrinter &other : others)
        if (other.name.trimmed() == name)
            return QStringLiteral("已有名为“%1”的打印机").arg(name);

    switch (printer.connection) {
    case PrinterConnection::System:
        if (trimBlanks(printer.systemPrinter).isEmpty())
            return QStringLiteral("请选择系统打印机");
        break;
    case PrinterConnection::Tcp:
        if (printer.host.isEmpty() || hasBlank(printer.host))
            return QStringLiteral("请输入网络打印机的地址（主机:端口）");
        // Port 0 can only come from a NamedPrinter set directly, since parsePrinterAddress never
        // yields it.
        if (printer.port == 0)
            return QStringLiteral("网络打印机的端口应在1到65535之间");
        break;
    case PrinterConnection::UsbDevice:
        if (printer.device.trimmed().isEmpty())
            return QStringLiteral("请输入USB打印机的设备");
        break;
    }

    const QString layout = layoutProblem(printer.texts, locale);
    if (!layout.isEmpty())
        return layout;
    // System printers skip the thermal checks.
    if (printer.connection == PrinterConnection::System)
        return QString();

    // Only a thermal printer driven directly uses these; a system printer's driver knows its own.
    if (!inRange(printer.dotsPerInch, minDotsPerInch, maxDotsPerInch))
        return QStringLiteral("打印头分辨率应在%1到%2 dpi之间").arg(minDotsPerInch).arg(maxDotsPerInch);
    if (!inRange(printer.widthDots, minWidthDots, maxWidthDots))
        return QStringLiteral("打印宽度应在%1到%2点之间").arg(minWidthDots).arg(maxWidthDots);
    if (!inRange(printer.drawerPin, 0, 1))
        return QStringLiteral("钱箱引脚应为0或1");
    if (!inRange(printer.drawerOnMs, 0, maxDrawerMs) || !inRange(printer.drawerOffMs, 0, maxDrawerMs))
        return QStringLiteral("钱箱脉冲和间隔时间应在0到%1毫秒之间").arg(maxDrawerMs);
    return QString();
}

} // namespace receipt
