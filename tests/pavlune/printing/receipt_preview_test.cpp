// receipt-preview --escpos writes what the shell sends a thermal printer, and a printer prints it
// as the receipt the layout draws.
#include "demo/escpos_simulator.h"
#include "layers/escpos/escpos_commands.h"
#include "layers/escpos/thermal_printer.h"
#include "pavlune/printing/receipt_fonts.h"
#include "pavlune/printing/receipt_layout.h"
#include "pavlune/printing/receipt_render.h"
#include "pavlune/printing/text_width_mm.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace
{

// Covers centring, bold, a larger size, a line break, a struck-out price and a rule in one
// receipt.
const char *document = R"([
    [{"title":"小票打印测试","iscenter":1,"isbold":1,"size":14}],
    [{"title":"宫保鸡丁<br>少辣"},{"title":"1"},{"title":"28.00","isdel":1},{"title":"26.00"}],
    [{"title":"","isline":1}]])";

} // namespace

TEST(ReceiptPreviewEscpos, WritesTheReceiptAsTheShellSendsItToAThermalPrinter)
{
    receipt::registerReceiptFonts();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile input(dir.filePath(QStringLiteral("receipt.json")));
    ASSERT_TRUE(input.open(QIODevice::WriteOnly));
    input.write(document);
    input.close();

    // Each cut option must end the same raster with its own cut command.
    const struct {
        const char *cut;
        escpos::CutMode mode;
    } cases[] = {{"full", escpos::CutMode::Full},
                 {"partial", escpos::CutMode::Partial},
                 {"none", escpos::CutMode::None}};
    for (const auto &c : cases) {
        const QString out = dir.filePath(QStringLiteral("receipt-%1.bin").arg(QLatin1String(c.cut)));
        QProcess preview;
        // Runs the receipt-preview tool on the JSON file and has it write its ESC/POS bytes to
        // out.
        preview.start(QStringLiteral(RECEIPT_PREVIEW),
                      {QStringLiteral("--escpos"), out, QStringLiteral("--cut"), QLatin1String(c.cut),
                       input.fileName()});
        ASSERT_TRUE(preview.waitForFinished(60000));
        ASSERT_EQ(preview.exitCode(), 0) << preview.readAllStandardError().toStdString();

        // 203 dots per inch and 576 dots, 80 mm paper, unless told otherwise.
        const receipt::PrinterMetrics printer{203, 203, 576};
        // The expected bytes come from the same defaults, layout and system locale in this
        // process, so the tool's output must match them exactly.
        const receipt::ReceiptLayout layout = receipt::layoutReceipt(
            QString::fromUtf8(document),
            receipt::readPrintParameters(receipt::ReceiptSettingsTexts::defaults(), QLocale::system()),
            printer, receipt::TextWidthMm, QLocale::system());
        ASSERT_TRUE(layout.ok());
        const QImage image = receipt::renderReceiptImage(layout.ops, printer);
        QFile written(out);
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        const QByteArray commands = written.readAll();
        EXPECT_EQ(commands, escpos::initialize() + escpos::rasterImage(image) + escpos::cut(c.mode)) << c.cut;

        // A printer takes it whole and prints the receipt dot for dot.
        EscposSimulator simulated({0, QString(), 0});
        ASSERT_TRUE(simulated.start());
        escpos::Endpoint endpoint;
        endpoint.host = QStringLiteral("127.0.0.1");
        endpoint.port = simulated.port();
        // Sends the written bytes to the simulator's host and port, as a job to a networked
        // printer.
        const escpos::JobResult result = escpos::printJob(endpoint, commands);
        EXPECT_EQ(result.outcome, escpos::JobOutcome::Printed)
            << c.cut << ": " << result.detail.toStdString();
        ASSERT_EQ(simulated.printedCount(), 1) << c.cut;
        EXPECT_EQ(simulated.printed().first().size(), image.size());
        // Both images go through rasterImage, so only the dots that would be sent are compared,
        // not the QImage pixel formats.
        EXPECT_EQ(escpos::rasterImage(simulated.printed().first()), escpos::rasterImage(image)) << c.cut;
    }
}
