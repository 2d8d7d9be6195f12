/*
 * Checks that registering the receipt fonts makes the Song family names resolve to the installed
 * AR PL UMing face. It also checks that TextWidthMm returns millimetre widths that grow in step
 * with the point size.
 */
#include "pavlune/printing/receipt_fonts.h"
#include "pavlune/printing/text_width_mm.h"

#include <QFont>
#include <QFontInfo>
#include <gtest/gtest.h>

namespace
{

TEST(ReceiptFonts, SongFamilyResolvesToTheInstalledCjkSongFont)
{
    receipt::registerReceiptFonts();
    // The Chinese and the Latin name must both land on the same installed face, and a failure
    // names the package that provides it.
    for (const QString &family : {QStringLiteral("宋体"), QStringLiteral("SimSun")}) {
        const QFontInfo info(QFont(family, 10));
        EXPECT_TRUE(info.family().startsWith(QStringLiteral("AR PL UMing")))
            << family.toStdString() << " resolves to " << info.family().toStdString()
            << "; is fonts-arphic-uming installed?";
    }
}

TEST(TextWidthMm, MeasuresPhysicalWidthThatScalesWithTheSize)
{
    receipt::registerReceiptFonts();
    const QString hyphens(20, QLatin1Char('-'));
    const double at10 = receipt::TextWidthMm(hyphens, 10);
    const double at20 = receipt::TextWidthMm(hyphens, 20);
    // Twenty hyphens of a 10 point Song face are a few centimetres wide on any screen.
    EXPECT_GT(at10, 15.0);
    EXPECT_LT(at10, 60.0);
    // Doubling the size should about double the width, and the 0.15 tolerance allows for a width
    // that does not scale exactly.
    EXPECT_NEAR(at20 / at10, 2.0, 0.15);
    EXPECT_GT(receipt::TextWidthMm(QStringLiteral("空格::"), 10),
              receipt::TextWidthMm(QStringLiteral("::"), 10));
    // An empty text measures exactly zero, not a small positive width.
    EXPECT_EQ(receipt::TextWidthMm(QString(), 10), 0.0);
}

} // namespace
