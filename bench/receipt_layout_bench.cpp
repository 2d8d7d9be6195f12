// Lays out and draws a 200-row receipt many times and reports the mean time of each step.
#include "pavlune/printing/receipt_drawing.h"
#include "pavlune/printing/receipt_fonts.h"
#include "pavlune/printing/receipt_layout.h"
#include "pavlune/printing/receipt_render.h"
#include "pavlune/printing/text_width_mm.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTextStream>

namespace
{

// Builds a JSON array of rows: a bold centred title, then rows - 1 more rows. Every tenth one (i =
// 0, 10, ..., 190) is a rule line, and the rest are four-cell item rows with a <br> and an isdel
// cell. receiptOf(200) therefore gives 200 rows, 20 of them lines.
QString receiptOf(int rows)
{
    QString document = QStringLiteral(R"([[{"title":"小票打印测试","iscenter":1,"isbold":1,"size":14}])");
    for (int i = 0; i < rows - 1; ++i) {
        document +=
            i % 10 == 0
                ? QStringLiteral(R"(,[{"title":"","isline":1}])")
                : QStringLiteral(
                      R"(,[{"title":"宫保鸡丁 %1<br>少辣"},{"title":"1"},{"title":"28.00","isdel":1},{"title":"28.00"}])")
                      .arg(i);
    }
    // The string opens with "[" and each later row brings its own leading comma, so only the
    // closing bracket is left to add.
    return document + QLatin1Char(']');
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    receipt::registerReceiptFonts();
    const QString document = receiptOf(200);
    const receipt::PrintParameters parameters =
        receipt::readPrintParameters(receipt::ReceiptSettingsTexts::defaults(), QLocale::c());
    const receipt::PrinterMetrics printer{203, 203, 640};
    const int rounds = 50;

    // One layout runs before the timer starts. This keeps the first call out of the timed mean,
    // and layout holds a result for the drawing step.
    receipt::ReceiptLayout layout =
        receipt::layoutReceipt(document, parameters, printer, receipt::TextWidthMm, QLocale::c());
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < rounds; ++i)
        layout = receipt::layoutReceipt(document, parameters, printer, receipt::TextWidthMm, QLocale::c());
    const double layoutMs = timer.nsecsElapsed() / 1e6 / rounds;

    timer.restart();
    // Drawing runs rounds / 10 = 5 times, and its mean divides by the same 5.
    for (int i = 0; i < rounds / 10; ++i)
        receipt::renderReceiptImage(layout.ops, printer);
    const double drawMs = timer.nsecsElapsed() / 1e6 / (rounds / 10);

    QTextStream(stdout) << "receipt of 200 rows, " << layout.ops.size() << " texts: layout " << layoutMs
                        << " ms (target under 5 ms), layout drawn into an image " << drawMs << " ms\n";
    // The exit code is 1 when the layout of the last round reports it is not ok, whatever the
    // times were.
    return layout.ok() ? 0 : 1;
}
