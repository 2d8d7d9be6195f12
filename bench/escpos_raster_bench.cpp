// Turns a 200-row receipt into what a thermal printer is sent (layout, then the page at 203 dots per
// inch on 576 dots drawn and encoded as GS v 0 raster) many times; the medians of each step and of
// the whole.
#include "pavlune/printing/receipt_escpos.h"
#include "pavlune/printing/receipt_fonts.h"
#include "pavlune/printing/receipt_layout.h"
#include "pavlune/printing/text_width_mm.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTextStream>
#include <algorithm>
#include <vector>

namespace
{

// A centred bold title row, then rows - 1 rows where every tenth (i = 0, 10, ...) is a ruled line
// and the rest carry four cells, one with a line break and one struck through; 200 rows give 20
// rules and 179 item rows.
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
    return document + QLatin1Char(']');
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    // rounds is at least 1, so the list is never empty; 21 rounds give index 10.
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    receipt::registerReceiptFonts();
    // A non-number converts to 0 and becomes one round.
    const int rounds = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 21;
    const QString document = receiptOf(200);
    const receipt::PrintParameters parameters =
        receipt::readPrintParameters(receipt::ReceiptSettingsTexts::defaults(), QLocale::c());
    const receipt::PrinterMetrics printer{203, 203, 576};

    std::vector<double> layoutMs, rasterMs, totalMs;
    qsizetype bytes = 0;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        const receipt::ReceiptLayout layout =
            receipt::layoutReceipt(document, parameters, printer, receipt::TextWidthMm, QLocale::c());
        // nsecsElapsed keeps counting from start, so the drawing and encoding time is the
        // difference between the two readings.
        const qint64 laidOut = timer.nsecsElapsed();
        const QByteArray commands = receipt::escposReceipt(layout.ops, printer, escpos::CutMode::Partial);
        const qint64 done = timer.nsecsElapsed();
        // An unsuccessful layout or empty command output stops the benchmark with 1.
        if (!layout.ok() || commands.isEmpty())
            return 1;
        layoutMs.push_back(laidOut / 1e6);
        rasterMs.push_back((done - laidOut) / 1e6);
        totalMs.push_back(done / 1e6);
        // Every round yields the same output, so the last size stands for all.
        bytes = commands.size();
    }
    QTextStream(stdout) << "receipt of 200 rows to ESC/POS (" << bytes / 1024 << " KiB): median "
                        << median(totalMs) << " ms of " << rounds << " (layout " << median(layoutMs)
                        << " ms, drawn and encoded " << median(rasterMs) << " ms); target under 20 ms\n";
    return 0;
}
