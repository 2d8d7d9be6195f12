/*
 * Checks where layoutReceipt puts every text, in printer dots, on a 640-dot roll at 203 dpi.
 * Widths come from exampleMeasure, whose fixed values let each expected x and y be worked out by
 * hand. layout() builds the call and op() builds the expected DrawOp. The worked example covers
 * one whole receipt, and parameterised suites cover SplitPieces, layout edge cases and refused
 * documents. The last test shows that column stops are read with the given locale.
 */
#include "pavlune/printing/receipt_layout.h"

#include <gtest/gtest.h>

namespace
{

// The printer of the worked example: an 80 mm roll at 203 dots per inch, 640 dots wide.
const receipt::PrinterMetrics rollPrinter{203, 203, 640};

// Converts 96-dpi screen pixels to millimetres, so 140 px is 140 / 96 × 25.4 ≈ 37.04 mm.
double px96(double pixels)
{
    return pixels / 96 * 25.4;
}

// The screen widths the worked example assumes; every other text is 0.13 mm per character and point.
double exampleMeasure(const QString &text, int size)
{
    if (text == QString(20, QLatin1Char('-')) && size == 10)
        return px96(140);
    if (text == QStringLiteral("RECEIPT") && size == 14)
        return px96(66);
    // 40 px is about 10.58 mm, or about 84.6 dots at 203 dpi, which matches the 85-dot indent of
    // texts after a line break.
    if (text == QStringLiteral("空格::") && size == 10)
        return px96(40);
    // For example, "ab" at size 10 measures 2 × 10 × 0.13 = 2.6 mm, about 21 dots here.
    return text.size() * size * 0.13;
}

// The stops and spacing work out as centimetres. A stop of 3.80 is 3.80 / 2.54 × 203 ≈ 303.7 and
// lands at 304, and a spacing of 0.5 is about 39.96 dots, so a base-size row advances 40.
receipt::PrintParameters parameters(const QString &stops = QStringLiteral("0.00,3.80,5.00,5.8"),
                                    double top = 0.0)
{
    return {top, 0.5, 10, stops};
}

// Every layout here uses rollPrinter, exampleMeasure and the C locale, so only the document and
// the parameters vary.
receipt::ReceiptLayout layout(const char *document, const receipt::PrintParameters &p = parameters())
{
    return receipt::layoutReceipt(QString::fromUtf8(document), p, rollPrinter, exampleMeasure, QLocale::c());
}

receipt::DrawOp op(const QString &text, int x, int y, int size = 10, bool bold = false,
                   bool strikeOut = false)
{
    return {text, x, y, QStringLiteral("宋体"), size, bold, strikeOut};
}

// Every rule cell comes out as this same run of hyphens, whether it starts at the left edge or at
// a later stop.
const QString ruleLine = QString(337, QLatin1Char('-'));

TEST(ReceiptLayout, WorkedExampleComesOutAtTheGivenDots)
{
    const receipt::ReceiptLayout result = layout(R"([
        [{"title":"RECEIPT","iscenter":1,"isbold":1,"size":14}],
        [{"title":"Fried rice<br>no onion"},{"title":"1"},{"title":"18.00"}],
        [{"title":"","isline":1}]])");
    ASSERT_TRUE(result.ok()) << result.error.toStdString();
    // Traced: the size 14 title advances 0.7 cm ≈ 55.94 dots. The broken first cell puts "Fried
    // rice" at a truncated 55 and "no onion" one base advance lower at a truncated 95. The cells
    // beside it sit at the rounded 95.9, which is 96. The rule row follows at the rounded 135.86,
    // which is 136.
    const std::vector<receipt::DrawOp> expected = {
        op(QStringLiteral("RECEIPT"), 242, 0, 14, true),
        op(QStringLiteral("Fried rice"), 0, 55),
        op(QStringLiteral("no onion"), 85, 95),
        op(QStringLiteral("1"), 304, 96),
        op(QStringLiteral("18.00"), 400, 96),
        op(ruleLine, 0, 136),
    };
    EXPECT_EQ(result.ops, expected);
}

struct SplitCase {
    const char *text;
    const char *separator;
    QStringList pieces;
};

class SplitPiecesTest : public testing::TestWithParam<SplitCase>
{
};

TEST_P(SplitPiecesTest, SplitsAsTheColumnStopsAndLineBreaksNeed)
{
    const SplitCase &c = GetParam();
    EXPECT_EQ(receipt::SplitPieces(QString::fromUtf8(c.text), QString::fromUtf8(c.separator)), c.pieces);
}

// Exactly one trailing empty piece is dropped, while leading and inner empty pieces stay. An empty
// text gives no pieces, and an unfinished "<br" is plain text.
INSTANTIATE_TEST_SUITE_P(
    Cases, SplitPiecesTest,
    testing::Values(SplitCase{"", ",", {}}, SplitCase{"a", ",", {"a"}}, SplitCase{"a,b", ",", {"a", "b"}},
                    SplitCase{"a,b,", ",", {"a", "b"}}, SplitCase{"a,,b", ",", {"a", "", "b"}},
                    SplitCase{",a", ",", {"", "a"}}, SplitCase{",", ",", {""}},
                    SplitCase{"x<br>y<br>", "<br>", {"x", "y"}}, SplitCase{"<br>y", "<br>", {"", "y"}},
                    SplitCase{"<br><br>", "<br>", {"", ""}}, SplitCase{"a<br", "<br>", {"a<br"}}));

// One layout run: its stops text, top margin, document and the texts it must draw in order. name
// becomes the test's name.
struct LayoutCase {
    const char *name;
    const char *stops;
    double top;
    const char *document;
    std::vector<receipt::DrawOp> ops;
};

void PrintTo(const LayoutCase &c, std::ostream *out)
{
    *out << c.name;
}

class LayoutEdgeCase : public testing::TestWithParam<LayoutCase>
{
};

TEST_P(LayoutEdgeCase, GivesTheseTexts)
{
    const LayoutCase &c = GetParam();
    // Spacing 0.5 and base size 10 stay fixed, so one base row is always 40 dots.
    const receipt::ReceiptLayout result = layout(c.document, parameters(QString::fromUtf8(c.stops), c.top));
    ASSERT_TRUE(result.ok()) << result.error.toStdString();
    EXPECT_EQ(result.ops, c.ops);
}

// These stops fall at 0, 304, 400 and 464 dots.
const char *const exampleStops = "0.00,3.80,5.00,5.8";

// A size 20 row advances 2 × 40 = 80 dots, and only the row's last cell sets the advance. In a
// first cell with a line break, "<br>abc" puts abc at a truncated 39 and the next row at a rounded
// 80. Later cells' pieces keep their row's y at the 85-dot indent. A row with more cells than
// stops ends the layout: it and every later row draw nothing and are never checked. A centred text
// wider than the page gets a negative x.
INSTANTIATE_TEST_SUITE_P(
    Cases, LayoutEdgeCase,
    testing::Values(
        LayoutCase{"TrailingCommaStillFourStopsFiveCellsEndTheDocument",
                   "0.00,3.80,5.00,5.8,",
                   0,
                   R"([[{"title":"a"},{"title":"b"},{"title":"c"},{"title":"d"}],
                       [{"title":"1"},{"title":"2"},{"title":"3"},{"title":"4"},{"title":"5"}],
                       [{"title":"after"}]])",
                   {op("a", 0, 0), op("b", 304, 0), op("c", 400, 0), op("d", 464, 0)}},
        LayoutCase{"FiveStopsAllowFiveCells",
                   "0,1,2,3,4",
                   0,
                   R"([[{"title":"1"},{"title":"2"},{"title":"3"},{"title":"4"},{"title":"5"}]])",
                   {op("1", 0, 0), op("2", 80, 0), op("3", 160, 0), op("4", 240, 0), op("5", 320, 0)}},
        LayoutCase{"EmptyStopsEndAtTheFirstCell", "", 0, R"([[],[{"title":"a"}],[{"title":"b"}]])", {}},
        LayoutCase{"EmptyRowDoesNotAdvance",
                   exampleStops,
                   0,
                   R"([[{"title":"a"}],[],[{"title":"b"}]])",
                   {op("a", 0, 0), op("b", 0, 40)}},
        LayoutCase{"BaseSizeAdvancesByTheSpacing",
                   exampleStops,
                   0,
                   R"([[{"title":"a","size":10}],[{"title":"b"}]])",
                   {op("a", 0, 0), op("b", 0, 40)}},
        LayoutCase{"SizeTwentyAdvancesTwice",
                   exampleStops,
                   0,
                   R"([[{"title":"a","size":20}],[{"title":"b"}]])",
                   {op("a", 0, 0, 20), op("b", 0, 80)}},
        LayoutCase{"LastCellDecidesTheAdvance",
                   exampleStops,
                   0,
                   R"([[{"title":"a","size":20},{"title":"b","size":10}],[{"title":"c"}]])",
                   {op("a", 0, 0, 20), op("b", 304, 0), op("c", 0, 40)}},
        LayoutCase{"BoldWinsOverStruckOut",
                   exampleStops,
                   0,
                   R"([[{"title":"a","isbold":1,"isdel":1},{"title":"b","isdel":1}]])",
                   {op("a", 0, 0, 10, true, false), op("b", 304, 0, 10, false, true)}},
        LayoutCase{"CentreGivenAsTrue",
                   exampleStops,
                   0,
                   R"([[{"title":"ab","iscenter":true}]])",
                   {op("ab", 302, 0)}},
        LayoutCase{"CentreGivenAsIntegerText",
                   exampleStops,
                   0,
                   R"([[{"title":"ab","iscenter":"1"}]])",
                   {op("ab", 302, 0)}},
        LayoutCase{"CentreTwoIsOff", exampleStops, 0, R"([[{"title":"ab","iscenter":2}]])", {op("ab", 0, 0)}},
        LayoutCase{
            "CentreTextIsOff", exampleStops, 0, R"([[{"title":"ab","iscenter":"x"}]])", {op("ab", 0, 0)}},
        LayoutCase{"FlagsOnlyAtExactlyOne",
                   exampleStops,
                   0,
                   R"([[{"title":"a","isbold":-1,"isdel":1.4}]])",
                   {op("a", 0, 0, 10, false, true)}},
        LayoutCase{"LineBreakAtStartGoesToTheIndent",
                   exampleStops,
                   0,
                   R"([[{"title":"<br>abc"}],[{"title":"d"}]])",
                   {op("", 0, 0), op("abc", 85, 39), op("d", 0, 80)}},
        LayoutCase{"LineBreakAtEndTruncatesY",
                   exampleStops,
                   0.7,
                   R"([[{"title":"abc<br>"}],[{"title":"abc"}]])",
                   {op("abc", 0, 55), op("abc", 0, 96)}},
        LayoutCase{"LaterCellsWithBreaksStayOnTheirLine",
                   exampleStops,
                   0,
                   R"([[{"title":"a"},{"title":"b<br>c"}]])",
                   {op("a", 0, 0), op("b", 304, 0), op("c", 85, 0)}},
        LayoutCase{
            "CentredWiderThanThePageGoesNegative",
            exampleStops,
            0,
            R"([[{"title":"0123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890123456789","iscenter":1}]])",
            {op("01234567890123456789012345678901234567890123456789012345678901234567890123456789012345678901"
                "23456789",
                -207, 0)}},
        LayoutCase{"RuleFromItsColumnStop",
                   exampleStops,
                   0,
                   R"([[{"title":"x"},{"title":"y","isline":1}]])",
                   {op("x", 0, 0), op(ruleLine, 304, 0)}},
        LayoutCase{"TitlesOfOtherTypes",
                   exampleStops,
                   0,
                   R"([[{"title":12.5},{"title":null},{"title":{"a":[1,true]}}]])",
                   {op("12.5", 0, 0), op("", 304, 0), op("{\"a\":[1,true]}", 400, 0)}},
        LayoutCase{"QuotedNamesInsideValuesAreNoMembers",
                   exampleStops,
                   0,
                   R"([[{"title":"size"},{"title":"a","note":{"isbold":1}}],[{"title":"b"}]])",
                   {op("size", 0, 0), op("a", 304, 0), op("b", 0, 40)}},
        LayoutCase{"SizeTextThatHoldsNoIntegerPrintsAtBaseWithoutAdvance",
                   exampleStops,
                   0,
                   R"([[{"title":"a","size":"12pt"}],[{"title":"b","size":"12"}]])",
                   {op("a", 0, 0), op("b", 0, 0, 12)}},
        LayoutCase{"RowsAfterTheOverflowAreNotRead",
                   "0",
                   0,
                   R"([[{"title":"a"}],[{"title":"b"},{"title":"c"}],[7]])",
                   {op("a", 0, 0)}},
        LayoutCase{"UnusedStopNeedNotConvert", "0,x", 0, R"([[{"title":"a"}]])", {op("a", 0, 0)}},
        LayoutCase{"NoRowsNoTexts", exampleStops, 0, "[]", {}}),
    [](const testing::TestParamInfo<LayoutCase> &info) { return std::string(info.param.name); });

// A stops text or document that must fail, and a part its error message has to contain.
struct MalformedCase {
    const char *name;
    const char *stops;
    const char *document;
    const char *errorPart;
};

void PrintTo(const MalformedCase &c, std::ostream *out)
{
    *out << c.name;
}

class MalformedDocument : public testing::TestWithParam<MalformedCase>
{
};

TEST_P(MalformedDocument, StopsTheJobWithNothingToPrint)
{
    const MalformedCase &c = GetParam();
    const receipt::ReceiptLayout result = layout(c.document, parameters(QString::fromUtf8(c.stops)));
    EXPECT_FALSE(result.ok());
    // A refused document yields no texts at all, not even those of valid rows before the faulty
    // one.
    EXPECT_TRUE(result.ops.empty());
    EXPECT_TRUE(result.error.contains(QString::fromUtf8(c.errorPart))) << result.error.toStdString();
}

// Messages count rows and cells from 1, and stop errors quote the stop's text and give its
// position. 1e9 fails as lying outside the printable area.
INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedDocument,
    testing::Values(MalformedCase{"Empty", exampleStops, "", "not valid JSON"},
                    MalformedCase{"NotJson", exampleStops, "[[{\"title\":\"a\"}]", "not valid JSON"},
                    MalformedCase{"Object", exampleStops, R"({"title":"a"})", "not a JSON array of rows"},
                    MalformedCase{"RowNotArray", exampleStops, R"([[{"title":"a"}],{"title":"b"}])", "Row 2"},
                    MalformedCase{"CellNotObject", exampleStops, R"([[{"title":"a"},"b"]])",
                                  "row 1, cell 2 is not an object"},
                    MalformedCase{"CellWithoutTitle", exampleStops, R"([[{"title":"a"}],[{"size":12}]])",
                                  "row 2, cell 1 has no \"title\""},
                    MalformedCase{"StopNotANumber", "0,abc", R"([[{"title":"a"},{"title":"b"}]])",
                                  "'abc' is not a valid floating point value for column stop 2"},
                    MalformedCase{"StopNotFinite", "1e999", R"([[{"title":"a"}]])", "column stop 1"},
                    MalformedCase{"StopBeyondThePrinter", "1e9", R"([[{"title":"a"}]])",
                                  "outside the printable"}),
    [](const testing::TestParamInfo<MalformedCase> &info) { return std::string(info.param.name); });

// Stops are split at ASCII commas first, so a locale with a decimal comma reads whole stops only.
TEST(ReceiptLayout, StopsUseTheLocaleDecimalSeparator)
{
    // The document has two cells, so the second stop is read and converted.
    const char *document = R"([[{"title":"a"},{"title":"b"}]])";
    const receipt::ReceiptLayout german =
        receipt::layoutReceipt(QString::fromUtf8(document), parameters(QStringLiteral("0,3.80")), rollPrinter,
                               exampleMeasure, QLocale(QLocale::German));
    // Under German rules "3.80" does not convert, and the message quotes it.
    EXPECT_TRUE(german.error.contains(QStringLiteral("'3.80'"))) << german.error.toStdString();
    const receipt::ReceiptLayout c =
        receipt::layoutReceipt(QString::fromUtf8(document), parameters(QStringLiteral("0,3.80")), rollPrinter,
                               exampleMeasure, QLocale::c());
    ASSERT_TRUE(c.ok());
    // The C locale reads 3.80 as 304 dots, where b lands.
    EXPECT_EQ(c.ops.back().x, 304);
}

} // namespace
