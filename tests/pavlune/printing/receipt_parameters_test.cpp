/*
 * Checks how readPrintParameters turns the setting texts into top margin, line spacing and font
 * size under a given locale. It also checks that any text it cannot convert throws a runtime_error
 * whose message names the field and the offending text. Accepted texts are trimmed first, follow
 * the locale's decimal separator and may use an exponent. trimBlanks is tested on its own at the
 * end.
 */
#include "pavlune/printing/receipt_parameters.h"

#include <gtest/gtest.h>
#include <stdexcept>

namespace
{

struct ParameterCase {
    const char *name;
    receipt::ReceiptSettingsTexts texts;
    QLocale::Language language;
    double top;
    double spacing;
    int fontSize;
};

void PrintTo(const ParameterCase &c, std::ostream *out)
{
    *out << c.name;
}

class ReadParameters : public testing::TestWithParam<ParameterCase>
{
};

TEST_P(ReadParameters, ConvertsTheTexts)
{
    const ParameterCase &c = GetParam();
    const receipt::PrintParameters p = receipt::readPrintParameters(c.texts, QLocale(c.language));
    EXPECT_DOUBLE_EQ(p.topMargin, c.top);
    EXPECT_DOUBLE_EQ(p.lineSpacing, c.spacing);
    EXPECT_EQ(p.fontSize, c.fontSize);
}

// The first text is not among the three values read back here, so these cases leave it empty.
// Blanks around the other texts are trimmed before conversion.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadParameters,
    testing::Values(ParameterCase{"Defaults", receipt::ReceiptSettingsTexts::defaults(), QLocale::C, 0.0, 0.5,
                                  10},
                    ParameterCase{"Blanks", {"", " 1.5\t", "\n0.25 ", " 12 "}, QLocale::C, 1.5, 0.25, 12},
                    ParameterCase{"GermanComma", {"", "1,5", "0,4", "9"}, QLocale::German, 1.5, 0.4, 9},
                    ParameterCase{"Exponent", {"", "1e-1", "5E-1", "10"}, QLocale::C, 0.1, 0.5, 10}),
    [](const testing::TestParamInfo<ParameterCase> &info) { return std::string(info.param.name); });

struct BadCase {
    const char *name;
    receipt::ReceiptSettingsTexts texts;
    QLocale::Language language;
    const char *message;
};

void PrintTo(const BadCase &c, std::ostream *out)
{
    *out << c.name;
}

class RejectParameters : public testing::TestWithParam<BadCase>
{
};

TEST_P(RejectParameters, ThrowsNamingFieldAndValue)
{
    const BadCase &c = GetParam();
    try {
        receipt::readPrintParameters(c.texts, QLocale(c.language));
        FAIL() << "no conversion error";
    } catch (const std::runtime_error &error) {
        EXPECT_STREQ(error.what(), c.message);
    }
}

// Messages quote the trimmed text, so a lone blank shows as ''. A font size must be an integer
// above 0. In the C locale a comma is no decimal point, and under German rules a full stop is
// none. "inf" is refused as a floating point value.
INSTANTIATE_TEST_SUITE_P(
    Cases, RejectParameters,
    testing::Values(BadCase{"FractionalFontSize",
                            {"0", "0.0", "0.5", "10.5"},
                            QLocale::C,
                            "'10.5' is not a valid integer value for the font size"},
                    BadCase{"ZeroFontSize",
                            {"0", "0.0", "0.5", "0"},
                            QLocale::C,
                            "'0' is not a valid point size (above 0) for the font size"},
                    BadCase{"EmptyTop",
                            {"0", " ", "0.5", "10"},
                            QLocale::C,
                            "'' is not a valid floating point value for the top margin"},
                    BadCase{"GroupSeparatorIsNoDecimal",
                            {"0", "0.0", "1,5", "10"},
                            QLocale::C,
                            "'1,5' is not a valid floating point value for the line spacing"},
                    BadCase{"FullStopInAGermanLocale",
                            {"0", "0,0", "0.5", "10"},
                            QLocale::German,
                            "'0.5' is not a valid floating point value for the line spacing"},
                    BadCase{"Infinite",
                            {"0", "inf", "0.5", "10"},
                            QLocale::C,
                            "'inf' is not a valid floating point value for the top margin"}),
    [](const testing::TestParamInfo<BadCase> &info) { return std::string(info.param.name); });

TEST(TrimBlanks, RemovesBlanksAndControlCharactersOnly)
{
    // Leading and trailing spaces, tabs, line ends and the control characters 0x01 and 0x7f are
    // removed.
    EXPECT_EQ(receipt::trimBlanks(QStringLiteral(" \t\x01Receipt-PDF\r\n\x7f")),
              QStringLiteral("Receipt-PDF"));
    // A blank inside the text stays.
    EXPECT_EQ(receipt::trimBlanks(QStringLiteral("a b")), QStringLiteral("a b"));
    // The ideographic space is kept, unlike the ASCII blanks.
    EXPECT_EQ(receipt::trimBlanks(QStringLiteral("\u3000x")), QStringLiteral("\u3000x"));
}

} // namespace
