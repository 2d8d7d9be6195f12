/*
 * A command-line tool that lays out a receipt document as printing does and writes it as a PDF or
 * PNG, an ESC/POS byte file, or both. main validates the options, reads the document from a file
 * or stdin, converts the settings texts with the system locale and runs layoutReceipt with
 * TextWidthMm before producing any output. It ends by listing every draw op on stdout. Any failure
 * prints one message to stderr and exits with status 1.
 */
#include "pavlune/printing/receipt_escpos.h"
#include "pavlune/printing/receipt_fonts.h"
#include "pavlune/printing/receipt_layout.h"
#include "pavlune/printing/receipt_render.h"
#include "pavlune/printing/text_width_mm.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFile>
#include <QTextStream>
#include <optional>
#include <stdexcept>

namespace
{

// main returns this value straight away, so each failure writes one prefixed line to stderr and
// exits with 1.
int fail(const QString &text)
{
    QTextStream(stderr) << "receipt-preview: " << text << '\n';
    return 1;
}

std::optional<escpos::CutMode> cutModeNamed(const QString &name)
{
    if (name == QLatin1String("full"))
        return escpos::CutMode::Full;
    if (name == QLatin1String("partial"))
        return escpos::CutMode::Partial;
    if (name == QLatin1String("none"))
        return escpos::CutMode::None;
    return std::nullopt;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // Returns true only when the file opens, every byte is written and the flush succeeds.
    // Short-circuiting skips the later steps after a failure.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush();
}

} // namespace

int main(int argc, char **argv)
{
    // The application object must exist first: fonts are registered after it, and font metrics and
    // painting need it.
    QApplication app(argc, argv);
    receipt::registerReceiptFonts();

    const receipt::ReceiptSettingsTexts defaults = receipt::ReceiptSettingsTexts::defaults();
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Lays out a receipt document as the shell prints it and renders it to PDF or PNG, or "
                       "writes what the shell sends a thermal printer in ESC/POS."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("document"),
                                 QStringLiteral("receipt document (JSON); - or none: stdin"));
    const QCommandLineOption output({QStringLiteral("o"), QStringLiteral("output")},
                                    QStringLiteral("output file, .pdf or .png"), QStringLiteral("file"));
    const QCommandLineOption stops(QStringLiteral("stops"), QStringLiteral("column stops text (cm)"),
                                   QStringLiteral("text"), defaults.columnStops);
    const QCommandLineOption top(QStringLiteral("top"), QStringLiteral("top margin text (cm)"),
                                 QStringLiteral("text"), defaults.topMargin);
    const QCommandLineOption spacing(QStringLiteral("spacing"), QStringLiteral("line spacing text (cm)"),
                                     QStringLiteral("text"), defaults.lineSpacing);
    const QCommandLineOption fontSize(QStringLiteral("font-size"),
                                      QStringLiteral("base font size text (points)"), QStringLiteral("text"),
                                      defaults.fontSize);
    const QCommandLineOption dpi(QStringLiteral("dpi"), QStringLiteral("printer resolution, dots per inch"),
                                 QStringLiteral("dots"), QStringLiteral("203"));
    const QCommandLineOption width(
        QStringLiteral("width"),
        QStringLiteral("physical page width in dots (default 640; with --escpos 576, 80 mm paper)"),
        QStringLiteral("dots"));
    const QCommandLineOption escposOutput(
        QStringLiteral("escpos"), QStringLiteral("ESC/POS output file: initialize, raster image, cut"),
        QStringLiteral("file"));
    const QCommandLineOption cut(QStringLiteral("cut"), QStringLiteral("cut after an ESC/POS receipt"),
                                 QStringLiteral("full|partial|none"), QStringLiteral("partial"));
    parser.addOptions({output, stops, top, spacing, fontSize, dpi, width, escposOutput, cut});
    parser.process(app);

    const QString outPath = parser.value(output);
    const QString escposPath = parser.value(escposOutput);
    // The option checks run before the document is read, so a bad option never consumes stdin.
    if (!outPath.isEmpty() && !outPath.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive) &&
        !outPath.endsWith(QStringLiteral(".png"), Qt::CaseInsensitive))
        return fail(QStringLiteral("give an output file ending in .pdf or .png with -o"));
    if (outPath.isEmpty() && escposPath.isEmpty())
        return fail(QStringLiteral("give an output file with -o (.pdf or .png) or --escpos"));
    const std::optional<escpos::CutMode> cutMode = cutModeNamed(parser.value(cut));
    if (!cutMode)
        return fail(QStringLiteral("--cut is full, partial or none"));
    // An explicit --width always wins. Otherwise the width is 640 dots for picture output and 576
    // whenever an ESC/POS file is asked for, even if -o is also given.
    const QString widthText = parser.isSet(width)    ? parser.value(width)
                              : escposPath.isEmpty() ? QStringLiteral("640")
                                                     : QStringLiteral("576");
    // toInt gives 0 for text that is no number, so the check below also catches "abc". dpiY equals
    // dpiX, so one test covers both.
    const receipt::PrinterMetrics printer{parser.value(dpi).toInt(), parser.value(dpi).toInt(),
                                          widthText.toInt()};
    if (printer.dpiX <= 0 || printer.physicalWidth <= 0)
        return fail(QStringLiteral("--dpi and --width must be whole numbers above 0"));

    const QStringList documents = parser.positionalArguments();
    QFile input;
    // With a lone "-" or no positional argument the document comes from stdin. Only the first
    // positional argument is used.
    const bool fromStdin = documents.isEmpty() || documents.first() == QStringLiteral("-");
    // The comma operator sets the file name before opening, so errorString reports on that file.
    if (fromStdin ? !input.open(stdin, QIODevice::ReadOnly)
                  : (input.setFileName(documents.first()), !input.open(QIODevice::ReadOnly)))
        return fail(QStringLiteral("cannot read the document: %1").arg(input.errorString()));
    const QString jobText = QString::fromUtf8(input.readAll());

    receipt::PrintParameters parameters;
    try {
        // Passes the texts in struct order (stops, top margin, spacing, font size). Decimals
        // follow the system locale.
        parameters = receipt::readPrintParameters(
            {parser.value(stops), parser.value(top), parser.value(spacing), parser.value(fontSize)},
            QLocale::system());
    } catch (const std::runtime_error &error) {
        return fail(QString::fromUtf8(error.what()));
    }
    const receipt::ReceiptLayout layout =
        receipt::layoutReceipt(jobText, parameters, printer, receipt::TextWidthMm, QLocale::system());
    if (!layout.ok())
        return fail(layout.error);

    if (!outPath.isEmpty()) {
        // The suffix, already checked to be .pdf or .png in any case, picks the renderer.
        const bool written = outPath.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive)
                                 ? receipt::renderReceiptPdf(outPath, layout.ops, printer)
                                 : receipt::renderReceiptImage(layout.ops, printer).save(outPath);
        if (!written)
            return fail(QStringLiteral("cannot write %1").arg(outPath));
    }
    // The ESC/POS file is written after the picture, so a failure here can leave the picture
    // already written.
    if (!escposPath.isEmpty() &&
        !writeFile(escposPath, receipt::escposReceipt(layout.ops, printer, *cutMode)))
        return fail(QStringLiteral("cannot write %1").arg(escposPath));
    // Prints one tab-separated line per op: x, y, point size, style and text. A plain op has an
    // empty style field.
    QTextStream out(stdout);
    for (const receipt::DrawOp &op : layout.ops)
        out << op.x << '\t' << op.y << '\t' << op.pointSize
            << (op.bold        ? "\tbold"
                : op.strikeOut ? "\tstruck"
                               : "\t")
            << '\t' << op.text << '\n';
    return 0;
}
