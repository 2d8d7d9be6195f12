/*
 * Pins window_layout's pure rules with numbers: where the message panel goes in a 535 by 352
 * window, how tick counts are clamped, the last column's width, label placement on a bar, and
 * cell-text trimming.
 */
#include "update/window_layout.h"

#include <gtest/gtest.h>

namespace
{

struct PanelCase {
    int textWidth;
    QRect rect;
};

class MessagePanelTest : public testing::TestWithParam<PanelCase>
{
};

TEST_P(MessagePanelTest, CentresWithHalvesRoundedUp)
{
    // Width is text width plus 20, top (352-40)/2 = 156, and left is (535-width)/2 rounded up:
    // text 100 gives 207.5, so 208.
    EXPECT_EQ(window_layout::messagePanelRect(QSize(535, 352), GetParam().textWidth), GetParam().rect);
}

INSTANTIATE_TEST_SUITE_P(
    Table, MessagePanelTest,
    testing::Values(PanelCase{100, QRect(208, 156, 120, 40)}, PanelCase{101, QRect(207, 156, 121, 40)},
                    PanelCase{515, QRect(0, 156, 535, 40)}, PanelCase{700, QRect(-92, 156, 720, 40)},
                    PanelCase{701, QRect(-93, 156, 721, 40)}, PanelCase{0, QRect(258, 156, 20, 40)}));

TEST(WindowLayout, TicksLabelsColumnsAndTrimming)
{
    EXPECT_EQ(window_layout::messageTicks(5), 5);
    EXPECT_EQ(window_layout::messageTicks(1), 1);
    // Counts below 1 become 2; 1 and above are kept.
    EXPECT_EQ(window_layout::messageTicks(0), 2);
    EXPECT_EQ(window_layout::messageTicks(-7), 2);
    EXPECT_EQ(window_layout::lastColumnWidth(389, 230), 155);
    EXPECT_EQ(window_layout::centredOn(QSize(389, 16), QSize(20, 17)), QPoint(184, 0));
    // Truncation toward zero: (16-17)/2 gives 0, but (16-19)/2 gives -1.
    EXPECT_EQ(window_layout::centredOn(QSize(389, 16), QSize(20, 19)), QPoint(184, -1));
    EXPECT_EQ(window_layout::captionOn(QSize(389, 16), QSize(40, 13)), QPoint(2, 1));
    EXPECT_EQ(window_layout::trimmedCellText(QStringLiteral(" \t a b \r\n")), QStringLiteral("a b"));
    // Control characters are trimmed like blanks.
    EXPECT_EQ(window_layout::trimmedCellText(QStringLiteral("\x01 x\x1f")), QStringLiteral("x"));
    EXPECT_EQ(window_layout::trimmedCellText(QStringLiteral("   ")), QString());
}

} // namespace
