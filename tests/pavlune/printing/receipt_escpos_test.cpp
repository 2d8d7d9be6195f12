// A receipt drawn band by band for a thermal printer is the page the shell draws, dot for dot.
#include "layers/escpos/escpos_commands.h"
#include "pavlune/printing/receipt_escpos.h"
#include "pavlune/printing/receipt_fonts.h"
#include "pavlune/printing/receipt_layout.h"
#include "pavlune/printing/receipt_render.h"
#include "pavlune/printing/text_width_mm.h"

#include <gtest/gtest.h>

namespace
{

// Rows of every kind, long enough for many bands: texts of several sizes cross the bands' edges.
QString longReceipt(int rows)
{
    QString document = QStringLiteral(R"([[{"title":"小票打印测试","iscenter":1,"isbold":1,"size":14}])");
    for (int i = 0; i < rows; ++i)
        document +=
            i % 7 == 0 ? QStringLiteral(R"(,[{"title":"","isline":1}])")
            : i % 7 == 3
                ? QStringLiteral(R"(,[{"title":"合计 %1","size":%2,"isbold":1}])").arg(i).arg(9 + i % 13)
                : QStringLiteral(R"(,[{"title":"宫保鸡丁 %1<br>少辣"},{"title":"1"},)"
                                 R"({"title":"28.00","isdel":1},{"title":"26.00"}])")
                      .arg(i);
    return document + QLatin1Char(']');
}

} // namespace

TEST(ReceiptEscpos, BandByBandIsTheWholePageDotForDot)
{
    receipt::registerReceiptFonts();
    const QString document = longReceipt(60);
    const receipt::PrintParameters parameters =
        receipt::readPrintParameters(receipt::ReceiptSettingsTexts::defaults(), QLocale::c());
    // 80 mm and 58 mm paper, and a width that is no whole number of bytes.
    for (const receipt::PrinterMetrics printer :
         {receipt::PrinterMetrics{203, 203, 576}, receipt::PrinterMetrics{203, 203, 384},
          receipt::PrinterMetrics{180, 180, 501}}) {
        const receipt::ReceiptLayout layout =
            receipt::layoutReceipt(document, parameters, printer, receipt::TextWidthMm, QLocale::c());
        ASSERT_TRUE(layout.ok()) << layout.error.toStdString();
        const QImage page = receipt::renderReceiptImage(layout.ops, printer);
        ASSERT_GT(page.height(), 4 * escpos::rasterBandRows) << "the receipt spans several bands";
        for (const escpos::CutMode cut : {escpos::CutMode::Full, escpos::CutMode::None})
            EXPECT_EQ(receipt::escposReceipt(layout.ops, printer, cut),
                      escpos::initialize() + escpos::rasterImage(page) + escpos::cut(cut))
                << printer.physicalWidth << " dots";
    }
}

TEST(ReceiptEscpos, AnEmptyReceiptIsAQuarterInchOfPaper)
{
    const receipt::PrinterMetrics printer{203, 203, 576};
    const QByteArray commands = receipt::escposReceipt({}, printer, escpos::CutMode::Partial);
    QImage blank(576, 203 / 4, QImage::Format_RGB32);
    blank.fill(Qt::white);
    EXPECT_EQ(commands,
              escpos::initialize() + escpos::rasterImage(blank) + escpos::cut(escpos::CutMode::Partial));
}
