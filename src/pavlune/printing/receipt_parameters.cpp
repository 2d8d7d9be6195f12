/*
 * Converts the receipt settings texts into layout parameters. Each text is first trimmed of
 * blanks. Margin and spacing are read as locale decimals and the font size as a base-10 integer
 * above 0. Any failure throws a runtime_error naming the value, its kind and the field. The column
 * stops pass through only trimmed and are read later by the layout.
 */
#include "pavlune/printing/receipt_parameters.h"

#include <cmath>
#include <optional>
#include <stdexcept>

namespace receipt
{

namespace
{

bool isBlank(QChar c)
{
    // Every code unit up to 0x20 counts, so space, tab, CR and LF are all trimmed, along with
    // other control characters.
    return c.unicode() <= 0x20 || c.category() == QChar::Other_Control;
}

std::runtime_error conversionError(const QString &value, const char *kind, const char *field)
{
    return std::runtime_error(
        QStringLiteral("'%1' is not a valid %2 for the %3").arg(value, kind, field).toStdString());
}

double decimalSetting(const QString &text, const QLocale &locale, const char *field)
{
    const QString value = trimBlanks(text);
    const std::optional<double> number = readDecimal(value, locale);
    if (!number)
        throw conversionError(value, "floating point value", field);
    return *number;
}

} // namespace

ReceiptSettingsTexts ReceiptSettingsTexts::defaults()
{
    // The values follow the struct's field order: column stops, top margin, line spacing, font
    // size.
    return {QStringLiteral("0.00,3.80,5.00,5.8"), QStringLiteral("0.0"), QStringLiteral("0.5"),
            QStringLiteral("10")};
}

QString trimBlanks(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text.at(begin)))
        ++begin;
    while (end > begin && isBlank(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

std::optional<double> readDecimal(const QString &text, const QLocale &locale)
{
    // A group separator would turn "1,5" into 15 in an English locale; the settings never use one.
    QLocale strict = locale;
    strict.setNumberOptions(strict.numberOptions() | QLocale::RejectGroupSeparator);
    bool ok = false;
    const double value = strict.toDouble(trimBlanks(text), &ok);
    // A text that reads but gives an infinite or NaN value is turned away like one that does not
    // read.
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

PrintParameters readPrintParameters(const ReceiptSettingsTexts &texts, const QLocale &locale)
{
    PrintParameters parameters;
    parameters.topMargin = decimalSetting(texts.topMargin, locale, "top margin");
    parameters.lineSpacing = decimalSetting(texts.lineSpacing, locale, "line spacing");

    const QString fontSize = trimBlanks(texts.fontSize);
    bool ok = false;
    // Base 10 is fixed, so "0x10" does not convert and "010" reads as 10.
    parameters.fontSize = fontSize.toInt(&ok, 10);
    if (!ok)
        throw conversionError(fontSize, "integer value", "font size");
    // Every cell without a size of its own is printed at this size and scales its advance by it.
    if (parameters.fontSize <= 0)
        throw conversionError(fontSize, "point size (above 0)", "font size");

    parameters.columnStops = trimBlanks(texts.columnStops);
    return parameters;
}

} // namespace receipt
