/*
 * Prints one receipt through the system spooler. PrintReceipt converts the settings texts, finds
 * the printer by exact name, configures a QPrinter, and lays the document out with that printer's
 * metrics before spooling the drawing. printReceiptOn wraps it with TextWidthMm and turns a
 * refusal into an exception.
 */
#include "pavlune/printing/receipt_print.h"

#include "pavlune/printing/printer_resolution.h"
#include "pavlune/printing/receipt_drawing.h"
#include "pavlune/printing/receipt_settings.h"
#include "pavlune/printing/receipt_spooler.h"
#include "pavlune/printing/text_width_mm.h"

#include <QDateTime>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <stdexcept>

namespace receipt
{

QString findPrinter(const QString &printerName)
{
    const QString name = trimBlanks(printerName);
    if (name.isEmpty())
        return QString();
    const QStringList installed = QPrinterInfo::availablePrinterNames();
    // Matches exactly and case-sensitively after trimming. A blank name finds nothing without
    // asking the system.
    return installed.contains(name, Qt::CaseSensitive) ? name : QString();
}

PrinterMetrics printerMetrics(const QPrinter &printer)
{
    const int resolution = printer.resolution();
    return {resolution, resolution, printer.pageLayout().fullRectPixels(resolution).width()};
}

void configureReceiptPrinter(QPrinter &printer)
{
    // A resolution of 0 or less from defaultPrinterResolution leaves the QPrinter's own
    // resolution.
    if (const int resolution = defaultPrinterResolution(printer.printerName()); resolution > 0)
        printer.setResolution(resolution);
    // Puts the origin at the printable area, which drawReceipt and the layout's dot positions
    // assume.
    printer.setFullPage(false);
    // A name of its own per job: print-to-file queues name their files after it.
    printer.setDocName(QStringLiteral("receipt-") +
                       QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz")));
}

ReceiptResult PrintReceipt(const QString &printerName, const ReceiptSettingsTexts &texts,
                           const QString &jobText, const TextMeasure &measure)
{
    // The settings are converted before the printer is looked up, so a bad text throws even when
    // no printer matches.
    const PrintParameters parameters = readPrintParameters(texts, QLocale::system());
    const QString name = findPrinter(printerName);
    if (name.isEmpty())
        return {ReceiptOutcome::NoPrinter, QString()};

    QPrinter printer(QPrinterInfo::printerInfo(name), QPrinter::HighResolution);
    configureReceiptPrinter(printer);
    // The metrics are read after configureReceiptPrinter because the resolution it sets changes
    // every dot position.
    const ReceiptLayout layout =
        layoutReceipt(jobText, parameters, printerMetrics(printer), measure, QLocale::system());
    if (!layout.ok())
        throw std::runtime_error(layout.error.toStdString());

    const SpoolResult spooled =
        spoolDocument(printer, [&](QPainter &painter) { drawReceipt(painter, layout.ops); });
    if (!spooled.accepted)
        return {ReceiptOutcome::Refused, spooled.refusal, 0};
    return {ReceiptOutcome::Accepted, QString(), spooled.jobId};
}

bool printReceiptOn(const QString &printerName, const ReceiptSettingsTexts &texts, const QString &jobText)
{
    const ReceiptResult result = PrintReceipt(printerName, texts, jobText, TextWidthMm);
    // A missing printer becomes false here. A refusal becomes an exception naming the trimmed
    // printer and the spooler's reason.
    if (result.outcome == ReceiptOutcome::Refused)
        throw std::runtime_error(QStringLiteral("The printer %1 refused the receipt: %2")
                                     .arg(trimBlanks(printerName), result.refusal)
                                     .toStdString());
    return result.outcome == ReceiptOutcome::Accepted;
}

} // namespace receipt
