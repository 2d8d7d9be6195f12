/*
 * Table tests for the run_figures text helpers. percentText and the pairing of remainingSeconds
 * with remainingText each run over a table, while elapsedText, epochSecondsAt and finishMessage
 * are checked at fixed inputs. The remaining-time rows pin the formula: the bytes still missing
 * from the announced total, divided by the average rate of the whole run so far.
 */
#include "update/run_figures.h"

#include <gtest/gtest.h>

namespace
{

struct PercentCase {
    qint64 part;
    qint64 whole;
    const char *text;
};

class PercentTextTest : public testing::TestWithParam<PercentCase>
{
};

// Results are rounded to two decimals: 2/3 shows as 66.67%, not 66.66%.
TEST_P(PercentTextTest, TwoDecimalsUnclampedAndNoDivisionByZero)
{
    EXPECT_EQ(run_figures::percentText(GetParam().part, GetParam().whole),
              QString::fromUtf8(GetParam().text));
}

// Nothing is clamped, so 150 of 100 gives 150.00% and a negative whole gives a negative percent. A
// zero whole gives "--" instead of dividing. The last row needs 64-bit arithmetic: 2^32+5 over
// 2^33 is just over a half and prints 50.00%.
INSTANTIATE_TEST_SUITE_P(Table, PercentTextTest,
                         testing::Values(PercentCase{0, 100, "0.00%"}, PercentCase{4567, 10000, "45.67%"},
                                         PercentCase{1, 3, "33.33%"}, PercentCase{2, 3, "66.67%"},
                                         PercentCase{100, 100, "100.00%"}, PercentCase{150, 100, "150.00%"},
                                         PercentCase{5, -10, "-50.00%"}, PercentCase{0, 0, "--"},
                                         PercentCase{12345, 0, "--"},
                                         PercentCase{(qint64(1) << 32) + 5, qint64(1) << 33, "50.00%"}));

// done and received add up to the bytes fetched so far, total is what the list announces, and
// elapsed is in seconds.
struct RemainingCase {
    qint64 total, done, received, elapsed;
    const char *text;
};

class RemainingTest : public testing::TestWithParam<RemainingCase>
{
};

// Example: total 10000, done 0, received 3 in 1 s gives a rate of 3 B/s and 9997 bytes missing, so
// 9997 / 3 = 3332.33.
TEST_P(RemainingTest, WholeRunMissingBytesOverWholeRunRate)
{
    const RemainingCase &c = GetParam();
    EXPECT_EQ(
        run_figures::remainingText(run_figures::remainingSeconds(c.total, c.done, c.received, c.elapsed)),
        QString::fromUtf8(c.text));
}

INSTANTIATE_TEST_SUITE_P(
    Table, RemainingTest,
    testing::Values(
        // 1000 of 4000 bytes in 2 s: 500 B/s, 3000 missing
        RemainingCase{4000, 600, 400, 2, "6.00 秒"}, RemainingCase{3000, 0, 1000, 3, "6.00 秒"},
        RemainingCase{1000, 0, 1000, 7, "0.00 秒"}, RemainingCase{10000, 0, 3, 1, "3332.33 秒"},
        // more received than the list announced: the formula's negative value, not 0
        RemainingCase{1000, 500, 1500, 1, "-0.50 秒"},
        // a list without sizes (total 0): the same formula
        RemainingCase{0, 0, 300, 1, "-1.00 秒"}, RemainingCase{0, 600, 300, 3, "-3.00 秒"}));

TEST(RunFigures, ElapsedTextAndClock)
{
    EXPECT_EQ(run_figures::elapsedText(15), QStringLiteral("15 秒"));
    // epochSecondsAt rounds milliseconds up to whole seconds and adds a fixed -28800. 0 stays at 0
    // s, 1 through 1000 both become 1 s, and 1001 becomes 2 s.
    EXPECT_EQ(run_figures::epochSecondsAt(0), -28800);
    EXPECT_EQ(run_figures::epochSecondsAt(1), 1 - 28800);
    EXPECT_EQ(run_figures::epochSecondsAt(1000), 1 - 28800);
    EXPECT_EQ(run_figures::epochSecondsAt(1001), 2 - 28800);
    EXPECT_EQ(run_figures::epochSecondsAt(1700000000500), 1700000001 - 28800);
    // the counter moves by one at each second boundary
    EXPECT_EQ(run_figures::epochSecondsAt(1700000002000) - run_figures::epochSecondsAt(1700000000001), 1);
    // A count of zero gives the success text, and any other count is inserted into the failure
    // text as plain digits.
    EXPECT_EQ(run_figures::finishMessage(0), QStringLiteral("软件升级成功,正在打开主程序"));
    EXPECT_EQ(run_figures::finishMessage(1), QStringLiteral("有1个文件升级失败,正在打开主程序"));
    EXPECT_EQ(run_figures::finishMessage(12), QStringLiteral("有12个文件升级失败,正在打开主程序"));
}

} // namespace
