/*
 * Turns a receipt document, a JSON array of rows of cell objects, into positioned draw ops in
 * printer dots. layoutReceipt builds a fresh Layout for each job. run checks the document and
 * resolution, splits the column stops, derives the usable width in millimetres and the dash rule,
 * then places each cell with placeCell. The vertical position m_y is kept in centimetres from the
 * top margin and advances once per row. Any error clears every op, so the result is either
 * complete or only an error.
 */
#include "pavlune/printing/receipt_layout.h"

#include "layers/json/json_rules.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <utility>

namespace receipt
{

namespace
{

using json_rules::Json;

const QString receiptFace = QStringLiteral("宋体");
const QString lineBreak = QStringLiteral("<br>");

// Positions are 32-bit on the printer; anything beyond (or not finite) cannot be drawn.
std::optional<int> toInt32(double value)
{
    // NaN fails isfinite. Values past either int32 bound, such as 1e10 dots, give nullopt, so the
    // caller reports the cell as out of range instead of casting.
    if (!std::isfinite(value) || value < std::numeric_limits<std::int32_t>::min() ||
        value > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return static_cast<int>(value);
}

std::optional<int> ceil32(double value)
{
    return toInt32(std::ceil(value));
}

std::optional<int> trunc32(double value)
{
    return toInt32(std::trunc(value));
}

// Ties go to the even neighbour: 72.5 gives 72, 73.5 gives 74, and -2.5 gives -2 because fmod of
// -3 is -1. Other values round to the nearest.
double roundHalfEven(double value)
{
    const double floor = std::floor(value);
    const double fraction = value - floor;
    if (fraction < 0.5)
        return floor;
    if (fraction > 0.5)
        return floor + 1;
    return std::fmod(floor, 2.0) == 0 ? floor : floor + 1;
}

QString cellName(std::size_t row, std::size_t cell)
{
    return QStringLiteral("row %1, cell %2").arg(row + 1).arg(cell + 1);
}

struct Flags {
    bool center = false;
    bool line = false;
    bool del = false;
    bool bold = false;
    std::int32_t size = 0;
};

// A member counts when its quoted name occurs in the cell's JSON text; its value comes from the
// cell's own member. A size whose name occurs only inside another value is no size of the cell.
Flags readFlags(const Json &cell, int baseSize)
{
    const std::string text = json_rules::compactText(cell).toStdString();
    const auto present = [&text](const char *name) {
        return text.find('"' + std::string(name) + '"') != std::string::npos;
    };
    const auto flag = [&](const char *name) {
        // Only a value of exactly 1 turns a flag on. A flag whose quoted name is absent is off
        // without its member being read.
        return present(name) && json_rules::memberInteger(cell, name) == 1;
    };
    Flags flags;
    flags.center = flag("iscenter");
    flags.line = flag("isline");
    flags.del = flag("isdel");
    flags.bold = flag("isbold");
    flags.size = present("size") && json_rules::member(cell, "size") ? json_rules::memberInteger(cell, "size")
                                                                     : baseSize;
    return flags;
}

class Layout
{
public:
    Layout(const PrintParameters &parameters, const PrinterMetrics &printer, const TextMeasure &measure,
           const QLocale &locale)
        : m_parameters(parameters), m_printer(printer), m_measure(measure), m_locale(locale)
    {
    }

    // The resolution is tested before buildRule because both the usable width and the rule divide
    // by dpiX. m_result is moved out, so each Layout serves one run, as layoutReceipt uses it.
    ReceiptLayout run(const QString &jobText)
    {
        const std::optional<Json> document = json_rules::parse(jobText);
        if (!document)
            return failed(QStringLiteral("The receipt document is not valid JSON"));
        if (!document->is_array())
            return failed(QStringLiteral("The receipt document is not a JSON array of rows"));
        if (m_printer.dpiX <= 0 || m_printer.dpiY <= 0)
            return failed(QStringLiteral("The printer reports no resolution"));

        m_stops = SplitPieces(m_parameters.columnStops, QStringLiteral(","));
        m_stopValues.resize(static_cast<std::size_t>(m_stops.size()));
        // Converts physical width in dots to millimetres, less 2. For example, 576 dots at 203 dpi
        // is 72.07 mm, which rounds to 72 and gives 70.
        m_usableWidth = roundHalfEven(m_printer.physicalWidth * 25.4 / m_printer.dpiX) - 2;
        if (!buildRule())
            return failed(QStringLiteral("The rule does not fit a receipt"));

        m_y = m_parameters.topMargin;
        for (std::size_t r = 0; r < document->size(); ++r) {
            const Json &row = (*document)[r];
            if (!row.is_array())
                return failed(QStringLiteral("Row %1 of the receipt document is not an array").arg(r + 1));
            // A row with more cells than stops ends the layout there: it and every later row are
            // left out without an error, and the ops placed so far are returned. This also keeps j
            // inside m_stops and m_stopValues.
            if (row.size() > static_cast<std::size_t>(m_stops.size()))
                break;
            for (std::size_t j = 0; j < row.size(); ++j) {
                if (!placeCell(row[j], r, j, j + 1 == row.size()))
                    return std::move(m_result);
            }
        }
        return std::move(m_result);
    }

private:
    ReceiptLayout failed(const QString &error)
    {
        m_result.ops.clear();
        m_result.error = error;
        return std::move(m_result);
    }

    // Does the same as failed but returns false, so run returns m_result, which already holds the
    // error and no ops.
    bool fail(const QString &error)
    {
        m_result.ops.clear();
        m_result.error = error;
        return false;
    }

    // The dash count is the usable width divided by a twentieth of f, rounded up. A measured width
    // of 0 makes the quotient infinite and fails the job. A negative usable width yields an empty
    // rule.
    bool buildRule()
    {
        const double d = measure(QString(20, QLatin1Char('-')), m_parameters.fontSize);
        const double f = d * 25.4 / m_printer.dpiX;
        const std::optional<int> n = ceil32(m_usableWidth / (f / 20));
        if (!n)
            return false;
        m_rule = *n > 0 ? QString(*n, QLatin1Char('-')) : QString();
        return true;
    }

    bool placeCell(const Json &cell, std::size_t r, std::size_t j, bool last)
    {
        if (!cell.is_object())
            return fail(QStringLiteral("The receipt document's %1 is not an object").arg(cellName(r, j)));
        const Json *title = json_rules::member(cell, "title");
        if (!title)
            return fail(QStringLiteral("The receipt document's %1 has no \"title\"").arg(cellName(r, j)));

        // The stop is read before the centring test, so a stop that does not read is reported even
        // for a centred cell that never uses it.
        const std::optional<double> stop = columnStop(j);
        if (!stop)
            return fail(QStringLiteral("'%1' is not a valid floating point value for column stop %2")
                            .arg(trimBlanks(m_stops.at(static_cast<qsizetype>(j))))
                            .arg(j + 1));

        const Flags flags = readFlags(cell, m_parameters.fontSize);
        QString text = flags.line ? m_rule : json_rules::toText(*title);
        const int size = flags.size;
        // For example, size 20 with base 10 and spacing 0.5 cm advances 1.0 cm. The equal-size
        // case skips the division.
        const double advance =
            size == m_parameters.fontSize
                ? m_parameters.lineSpacing
                : static_cast<double>(size) / m_parameters.fontSize * m_parameters.lineSpacing;
        // A size that reads 0 or less has no type to draw in; it is set in the base size instead.
        const int pointSize = size > 0 ? size : m_parameters.fontSize;
        // Converts the stop from centimetres to dots, rounding up: 3.80 cm at 203 dpi is 303.7, so
        // x is 304.
        std::optional<int> x = ceil32(m_printer.dpiX * *stop / 2.54);
        // Only centring uses the title's width.
        if (flags.center)
            x = ceil32(m_printer.dpiX * ((m_usableWidth - measure(text, pointSize)) / 20) / 2.54);
        // Emits one op, or fails the whole job when either coordinate did not fit int32. Bold
        // takes precedence, so a bold cell is never struck out.
        const auto op = [&](const QString &piece, std::optional<int> px, std::optional<int> py) {
            if (!px || !py)
                return fail(QStringLiteral("The receipt document's %1 lies outside the printable range")
                                .arg(cellName(r, j)));
            m_result.ops.push_back(
                {piece, *px, *py, receiptFace, pointSize, flags.bold, !flags.bold && flags.del});
            return true;
        };

        if (text.contains(lineBreak)) {
            const QStringList pieces = SplitPieces(text, lineBreak);
            for (qsizetype k = 0; k < pieces.size(); ++k) {
                // Only breaks in the first column move down. In later columns every piece after
                // the first is drawn on the same y at the same indent.
                if (k > 0 && j == 0)
                    m_y += advance;
                // Each piece after the first starts at the indent marker's width, converted from
                // millimetres to dots, not at the column stop.
                if (k > 0)
                    x = ceil32(m_printer.dpiX * (measure(QStringLiteral("空格::"), pointSize) / 10) / 2.54);
                // Pieces truncate y while a single text rounds it up: at 0.5 cm and 203 dpi that
                // is 39 versus 40 dots.
                if (!op(pieces.at(k), x, trunc32(m_printer.dpiY * m_y / 2.54)))
                    return false;
            }
        } else if (!op(text, x, ceil32(m_printer.dpiY * m_y / 2.54))) {
            return false;
        }
        // The row advances once, by its last cell's advance, so a larger size earlier in the row
        // does not widen the gap.
        if (last)
            m_y += advance;
        return true;
    }

    // Reads each stop piece at most once per job and caches the outcome, including a failed read.
    std::optional<double> columnStop(std::size_t j)
    {
        auto &stop = m_stopValues[j];
        if (!stop)
            stop = readDecimal(m_stops.at(static_cast<qsizetype>(j)), m_locale);
        return *stop;
    }

    // A job measures the same texts (the indent marker, the rule) again and again.
    double measure(const QString &text, int size)
    {
        const auto key = std::make_pair(size, text);
        const auto it = m_widths.find(key);
        if (it != m_widths.end())
            return it->second;
        const double width = m_measure(text, size);
        m_widths.emplace(key, width);
        return width;
    }

    const PrintParameters &m_parameters;
    const PrinterMetrics &m_printer;
    const TextMeasure &m_measure;
    const QLocale &m_locale;
    QStringList m_stops;
    // The outer optional means not yet read. The inner one holds the value, or nullopt for text
    // that is no decimal.
    std::vector<std::optional<std::optional<double>>> m_stopValues;
    std::map<std::pair<int, QString>, double> m_widths;
    double m_usableWidth = 0;
    QString m_rule;
    double m_y = 0;
    ReceiptLayout m_result;
};

} // namespace

// Scans with indexOf from start. A leading or doubled separator gives an empty piece, so
// "<br>a<br><br>b<br>" gives "", "a", "", "b".
QStringList SplitPieces(const QString &text, const QString &separator)
{
    QStringList pieces;
    if (separator.isEmpty()) {
        if (!text.isEmpty())
            pieces.append(text);
        return pieces;
    }
    qsizetype start = 0;
    while (start < text.size()) {
        const qsizetype found = text.indexOf(separator, start);
        if (found < 0) {
            pieces.append(text.mid(start));
            break;
        }
        pieces.append(text.mid(start, found - start));
        start = found + separator.size();
    }
    return pieces;
}

ReceiptLayout layoutReceipt(const QString &jobText, const PrintParameters &parameters,
                            const PrinterMetrics &printer, const TextMeasure &measure, const QLocale &locale)
{
    // Creates a fresh Layout per call, so the width cache, stops and position never carry between
    // jobs.
    return Layout(parameters, printer, measure, locale).run(jobText);
}

} // namespace receipt
