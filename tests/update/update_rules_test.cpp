/*
 * Collects the updater's plain rules in table-driven tests: size captions, integer reading, entry
 * selection, list parsing, target paths, download addresses, progress figures and window geometry.
 * Each test calls one free function with fixed inputs and compares its result exactly, so every
 * table row is a worked example of the rule it checks. Nothing here needs a window or a server. Qt
 * value types such as QString, QUrl, QRect and QSize carry the inputs and results.
 */
#include "myfun/is_integer.h"
#include "myfun/size_text.h"
#include "update/run_figures.h"
#include "update/target_path.h"
#include "update/update_list.h"
#include "update/window_layout.h"

#include <gtest/gtest.h>

namespace
{

struct SizeCase {
    std::int32_t bytes;
    const char *text;
};

class SizeTextTest : public testing::TestWithParam<SizeCase>
{
};

TEST_P(SizeTextTest, RoundsKilobytesHalfToEvenAndSwitchesAbove1000)
{
    EXPECT_EQ(SizeText(GetParam().bytes), QString::fromUtf8(GetParam().text));
}

// SizeText rounds kilobytes half to even, so 512 and -512 give 0 KB, 513 gives 1 and 2560 gives 2.
// At 1025024 bytes (1001 KB) it moves to megabytes with two decimals, 0.98 MB. The largest int32
// gives 2048.00 MB, and the smallest, being negative, stays in kilobytes.
INSTANTIATE_TEST_SUITE_P(Table, SizeTextTest,
                         testing::Values(SizeCase{0, "0 KB"}, SizeCase{511, "0 KB"}, SizeCase{512, "0 KB"},
                                         SizeCase{513, "1 KB"}, SizeCase{1536, "2 KB"},
                                         SizeCase{2560, "2 KB"}, SizeCase{1024000, "1000 KB"},
                                         SizeCase{1024512, "1000 KB"}, SizeCase{1025024, "0.98 MB"},
                                         SizeCase{1048576, "1.00 MB"}, SizeCase{10485760, "10.00 MB"},
                                         SizeCase{-1536, "-2 KB"}, SizeCase{-512, "0 KB"},
                                         SizeCase{-513, "-1 KB"}, SizeCase{2147483647, "2048.00 MB"},
                                         SizeCase{-2147483647 - 1, "-2097152 KB"}));

struct IntegerCase {
    const char *text;
    // Empty when the text is refused, in which case sizeBytes must give 0.
    std::optional<std::int32_t> value;
};

class IsIntegerTest : public testing::TestWithParam<IntegerCase>
{
};

// What IsInteger accepts is exactly what the size conversion turns into a number, and nothing
// it refuses leaks through as a value.
TEST_P(IsIntegerTest, AgreesWithTheConversionTheListApplies)
{
    const QString text = QString::fromUtf8(GetParam().text);
    // The three readers must agree: IsInteger's yes or no, integerOf's value, and sizeBytes'
    // number, which is 0 for refused text.
    EXPECT_EQ(IsInteger(text), GetParam().value.has_value());
    EXPECT_EQ(integerOf(text), GetParam().value);
    EXPECT_EQ(update_list::sizeBytes(text), GetParam().value.value_or(0));
}

// A sign, surrounding spaces and leading zeros are accepted. Anything past the int32 range, a
// decimal point, hex, trailing text, an inner space or full-width digits is refused.
INSTANTIATE_TEST_SUITE_P(
    Table, IsIntegerTest,
    testing::Values(IntegerCase{"0", 0}, IntegerCase{"1536", 1536}, IntegerCase{"-12", -12},
                    IntegerCase{"+7", 7}, IntegerCase{"2147483647", 2147483647},
                    IntegerCase{"-2147483648", -2147483647 - 1}, IntegerCase{"2147483648", std::nullopt},
                    IntegerCase{"-2147483649", std::nullopt}, IntegerCase{"", std::nullopt},
                    IntegerCase{"abc", std::nullopt}, IntegerCase{"1.5", std::nullopt},
                    IntegerCase{"0x10", std::nullopt}, IntegerCase{"12abc", std::nullopt},
                    IntegerCase{"1 2", std::nullopt}, IntegerCase{"１２", std::nullopt},
                    IntegerCase{" 42 ", 42}, IntegerCase{"007", 7}));

struct SelectionCase {
    const char *name;
    int local;
    int version;
    bool exists;
    const char *fileVersion;
    const char *listVersion;
    bool kept;
};

class SelectionTest : public testing::TestWithParam<SelectionCase>
{
};

TEST_P(SelectionTest, FollowsTheExistenceAndVersionTests)
{
    const SelectionCase &c = GetParam();
    // Only the two flags and the list version are set; every other entry field keeps its default.
    update_list::Entry entry;
    entry.ischeckLocal = c.local;
    entry.ischeckVersion = c.version;
    entry.version = QString::fromUtf8(c.listVersion);
    EXPECT_EQ(update_list::keepEntry(entry, {c.exists, QString::fromUtf8(c.fileVersion)}), c.kept) << c.name;
}

// With local test 1, an existing file is skipped even when its version differs. A missing file is
// kept under either test unless the list version is empty. Version equality is plain text
// equality, and a file without version information counts as different. Flag values other than 1
// mean no test, which keeps the entry.
INSTANTIATE_TEST_SUITE_P(
    Table, SelectionTest,
    testing::Values(SelectionCase{"local skips an existing file", 1, 0, true, "", "1.0.0.5", false},
                    SelectionCase{"local wins over a differing version", 1, 1, true, "1.0.0.4", "1.0.0.5",
                                  false},
                    SelectionCase{"local keeps a missing file", 1, 0, false, "", "1.0.0.5", true},
                    SelectionCase{"local and version keep a missing file", 1, 1, false, "", "1.0.0.5", true},
                    SelectionCase{"missing file with empty version is skipped", 1, 1, false, "", "", false},
                    SelectionCase{"equal version skips", 0, 1, true, "1.2.3.4", "1.2.3.4", false},
                    SelectionCase{"versions compare as text", 0, 1, true, "1.2.3.4", "1.2.3.04", true},
                    SelectionCase{"no version information keeps", 0, 1, true, "", "1.0.0.5", true},
                    SelectionCase{"version test on a missing file", 0, 1, false, "", "1.0.0.5", true},
                    SelectionCase{"version test, missing file, empty version", 0, 1, false, "", "", false},
                    SelectionCase{"no test keeps an existing file", 0, 0, true, "1.0.0.5", "1.0.0.5", true},
                    SelectionCase{"other values are no test", 2, 2, true, "1.0.0.5", "1.0.0.5", true}));

TEST(UpdateListDocument, ReadsFlagsAsIntegersWhateverTheirJsonType)
{
    // The flags read 1 from the text "1", from true and from 1.0 alike. status 0 does not stop the
    // read, and the bare 7 is dropped, which leaves three entries.
    const auto entries = update_list::parseEntries(QStringLiteral(
        R"({"status":0,"updatelist":[{"ischeck_local":"1","ischeck_version":true,"version":"1.0.0.5",)"
        R"("tofilename":"a.exe","filename":"x/a.exe","uptime":"2024-01-01","size":1536,"sha256":"ab"},)"
        R"({"ischeck_local":1.0}, 7, {"size":"abc"}]})"));
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 3);
    const update_list::Entry &first = entries->at(0);
    EXPECT_EQ(first.ischeckLocal, 1);
    EXPECT_EQ(first.ischeckVersion, 1);
    EXPECT_EQ(first.size, QStringLiteral("1536"));
    EXPECT_EQ(first.filename, QStringLiteral("x/a.exe"));
    EXPECT_EQ(first.sha256, QStringLiteral("ab"));
    EXPECT_EQ(entries->at(1).ischeckLocal, 1);
    EXPECT_TRUE(entries->at(1).tofilename.isEmpty());
    // Size "abc" is kept as text for display, while its caption falls back to 0 KB.
    const Tlistdata record = update_list::makeRecord(entries->at(2), 0);
    EXPECT_EQ(record.size, QStringLiteral("abc"));
    EXPECT_EQ(record.size1, QStringLiteral("0 KB"));
    EXPECT_EQ(record.nob, QStringLiteral("01"));
}

TEST(UpdateListDocument, RefusesBodiesWithoutAReadableList)
{
    // The marker needs status inside double quotes. Unquoted status or no text at all fails, and
    // surrounding junk does not matter.
    EXPECT_FALSE(update_list::hasStatusMarker(QStringLiteral("{status: 1}")));
    EXPECT_FALSE(update_list::hasStatusMarker(QString()));
    EXPECT_TRUE(update_list::hasStatusMarker(QStringLiteral("junk \"status\" junk")));
    // A missing updatelist, updatelist as an object, text that is not JSON and a top-level array
    // are each refused.
    for (const char *body : {R"({"status":1})", R"({"status":1,"updatelist":{}})", "\"status\" but no json",
                             R"([{"status":1}])"})
        EXPECT_FALSE(update_list::parseEntries(QString::fromUtf8(body))) << body;
    EXPECT_TRUE(update_list::parseEntries(QStringLiteral(R"({"status":1,"updatelist":[]})")));
}

TEST(UpdateListDocument, NumbersKeptRowsWithALeadingZeroBelowTen)
{
    // Adds one to the zero-based index and pads it to two digits.
    EXPECT_EQ(update_list::rowNumberText(0), QStringLiteral("01"));
    EXPECT_EQ(update_list::rowNumberText(8), QStringLiteral("09"));
    EXPECT_EQ(update_list::rowNumberText(9), QStringLiteral("10"));
    EXPECT_EQ(update_list::rowNumberText(99), QStringLiteral("100"));
}

struct TargetCase {
    const char *tofilename;
    const char *target; // nullptr: refused
    const char *folder;
};

class TargetPathTest : public testing::TestWithParam<TargetCase>
{
};

TEST_P(TargetPathTest, KeepsTargetsInsideTheProgramFolder)
{
    const QString folder = QStringLiteral("/opt/app/");
    const TargetCase &c = GetParam();
    // The program folder ends in a slash, and every accepted target in the table begins with it.
    const auto target = target_path::resolve(folder, QString::fromUtf8(c.tofilename));
    if (!c.target) {
        EXPECT_FALSE(target) << c.tofilename << " gave " << target.value_or(QString()).toStdString();
        EXPECT_TRUE(target_path::folderToCreate(folder, QString::fromUtf8(c.tofilename)).isEmpty());
        return;
    }
    ASSERT_TRUE(target) << c.tofilename;
    EXPECT_EQ(*target, QString::fromUtf8(c.target));
    EXPECT_EQ(target_path::folderToCreate(folder, QString::fromUtf8(c.tofilename)),
              QString::fromUtf8(c.folder));
}

// Backslash and slash both separate, "." segments drop out, and ".." is refused only as a whole
// segment. Absolute, rooted, share and drive names, drive-relative "c:x.dll", an empty name, a
// trailing separator and "." are refused. A folder to create is expected only for backslash
// subpaths.
INSTANTIATE_TEST_SUITE_P(
    Table, TargetPathTest,
    testing::Values(TargetCase{"pavlune.exe", "/opt/app/pavlune.exe", ""},
                    TargetCase{"cef79\\locales\\zh-CN.pak", "/opt/app/cef79/locales/zh-CN.pak",
                               "/opt/app/cef79/locales"},
                    TargetCase{"web/logo.svg", "/opt/app/web/logo.svg", ""},
                    TargetCase{".\\a\\.\\b.txt", "/opt/app/a/b.txt", "/opt/app/a"},
                    TargetCase{"a..b\\c..", "/opt/app/a..b/c..", "/opt/app/a..b"},
                    TargetCase{"中文\\文件.txt", "/opt/app/中文/文件.txt", "/opt/app/中文"},
                    TargetCase{"..\\evil.exe", nullptr, nullptr},
                    TargetCase{"a\\..\\..\\evil", nullptr, nullptr}, TargetCase{"a/../b", nullptr, nullptr},
                    TargetCase{"..", nullptr, nullptr}, TargetCase{"/etc/passwd", nullptr, nullptr},
                    TargetCase{"\\Windows\\x.dll", nullptr, nullptr},
                    TargetCase{"\\\\server\\share\\x", nullptr, nullptr},
                    TargetCase{"C:\\Windows\\x.dll", nullptr, nullptr},
                    TargetCase{"c:x.dll", nullptr, nullptr}, TargetCase{"", nullptr, nullptr},
                    TargetCase{"folder\\", nullptr, nullptr}, TargetCase{".", nullptr, nullptr}));

struct FileUrlCase {
    const char *filename;
    const char *address; // as it goes on the request line
};

class FileUrlTest : public testing::TestWithParam<FileUrlCase>
{
};

TEST_P(FileUrlTest, KeepsTheListsTextAndEscapesOnlyWhatARequestLineCannotCarry)
{
    const QUrl url =
        target_path::fileUrl(QStringLiteral("127.0.0.1:18082"), QString::fromUtf8(GetParam().filename));
    EXPECT_EQ(url.host(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(url.port(), 18082);
    EXPECT_EQ(url.toString(QUrl::FullyEncoded), QString::fromUtf8(GetParam().address));
}

// Text from the list is kept as written, including %20 and a question mark. Only characters a
// request line cannot hold are escaped, non-ASCII ones as their UTF-8 bytes.
INSTANTIATE_TEST_SUITE_P(
    Table, FileUrlTest,
    testing::Values(FileUrlCase{"demo/readme.txt", "http://127.0.0.1:18082/static/demo/readme.txt"},
                    // an escape in the list stays one; it is not escaped again
                    FileUrlCase{"a%20b.txt", "http://127.0.0.1:18082/static/a%20b.txt"},
                    FileUrlCase{"get.php?id=7", "http://127.0.0.1:18082/static/get.php?id=7"},
                    FileUrlCase{"a b/c#d.txt", "http://127.0.0.1:18082/static/a%20b/c%23d.txt"},
                    FileUrlCase{"tab\tx\x01.txt", "http://127.0.0.1:18082/static/tab%09x%01.txt"},
                    // Qt's HTTP client escapes a backslash itself; servers read %5C as "\"
                    FileUrlCase{"a\\b.dll", "http://127.0.0.1:18082/static/a%5Cb.dll"},
                    FileUrlCase{"中.exe", "http://127.0.0.1:18082/static/%E4%B8%AD.exe"}));

TEST(FileUrl, FollowsTheHostsSchemeAndIsEmptyForARefusedHost)
{
    // The scheme and port come from the host string when it gives them. A host followed by a path
    // gives an empty URL.
    EXPECT_EQ(target_path::fileUrl(QStringLiteral("https://files.example:8443"), QStringLiteral("a b.exe"))
                  .toString(QUrl::FullyEncoded),
              QStringLiteral("https://files.example:8443/static/a%20b.exe"));
    EXPECT_EQ(target_path::fileUrl(QStringLiteral("http://files.example"), QStringLiteral("x.dll"))
                  .toString(QUrl::FullyEncoded),
              QStringLiteral("http://files.example/static/x.dll"));
    EXPECT_TRUE(
        target_path::fileUrl(QStringLiteral("files.example/mirror"), QStringLiteral("x.dll")).isEmpty());
}

// part is taken as a share of whole and printed with two decimals and a percent sign.
struct PercentCase {
    qint64 part;
    qint64 whole;
    const char *text;
};

class PercentTextTest : public testing::TestWithParam<PercentCase>
{
};

TEST_P(PercentTextTest, TwoDecimalsUnclampedAndNoDivisionByZero)
{
    EXPECT_EQ(run_figures::percentText(GetParam().part, GetParam().whole),
              QString::fromUtf8(GetParam().text));
}

// 2/3 is 66.666… and shows as 66.67%. 150 of 100 stays 150.00%, and a negative whole gives a
// negative percent. A zero whole gives "--" instead of dividing. The last row needs 64-bit
// arithmetic: 2^32 + 5 over 2^33 is just above one half.
INSTANTIATE_TEST_SUITE_P(Table, PercentTextTest,
                         testing::Values(PercentCase{0, 100, "0.00%"}, PercentCase{4567, 10000, "45.67%"},
                                         PercentCase{1, 3, "33.33%"}, PercentCase{2, 3, "66.67%"},
                                         PercentCase{100, 100, "100.00%"}, PercentCase{150, 100, "150.00%"},
                                         PercentCase{5, -10, "-50.00%"}, PercentCase{0, 0, "--"},
                                         PercentCase{12345, 0, "--"},
                                         PercentCase{(qint64(1) << 32) + 5, qint64(1) << 33, "50.00%"}));

struct RemainingCase {
    // done and received together are the bytes fetched so far in the run, and elapsed is in
    // seconds.
    qint64 total, done, received, elapsed;
    const char *text;
};

class RemainingTest : public testing::TestWithParam<RemainingCase>
{
};

TEST_P(RemainingTest, WholeRunMissingBytesOverWholeRunRate)
{
    const RemainingCase &c = GetParam();
    // remainingSeconds gives (total − done − received) divided by ((done + received) / elapsed).
    // remainingText prints the result with two decimals followed by 秒.
    EXPECT_EQ(
        run_figures::remainingText(run_figures::remainingSeconds(c.total, c.done, c.received, c.elapsed)),
        QString::fromUtf8(c.text));
}

// 2000 bytes left at 1000/3 B/s is 6 s, and 9997 bytes left at 3 B/s is 3332.33 s.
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
    // epochSecondsAt takes milliseconds, rounds up to whole seconds and subtracts 28800. So 0 ms
    // gives −28800, 1 to 1000 ms give 1 − 28800, and 1001 ms moves to 2 − 28800.
    EXPECT_EQ(run_figures::epochSecondsAt(0), -28800);
    EXPECT_EQ(run_figures::epochSecondsAt(1), 1 - 28800);
    EXPECT_EQ(run_figures::epochSecondsAt(1000), 1 - 28800);
    EXPECT_EQ(run_figures::epochSecondsAt(1001), 2 - 28800);
    EXPECT_EQ(run_figures::epochSecondsAt(1700000000500), 1700000001 - 28800);
    // the counter moves by one at each second boundary
    EXPECT_EQ(run_figures::epochSecondsAt(1700000002000) - run_figures::epochSecondsAt(1700000000001), 1);
    // Zero failures give the success text. Any other count is written into the failure text.
    EXPECT_EQ(run_figures::finishMessage(0), QStringLiteral("软件升级成功,正在打开主程序"));
    EXPECT_EQ(run_figures::finishMessage(1), QStringLiteral("有1个文件升级失败,正在打开主程序"));
    EXPECT_EQ(run_figures::finishMessage(12), QStringLiteral("有12个文件升级失败,正在打开主程序"));
}

// The width of the message text, and the panel rectangle expected for a 535 by 352 window.
struct PanelCase {
    int textWidth;
    QRect rect;
};

class MessagePanelTest : public testing::TestWithParam<PanelCase>
{
};

TEST_P(MessagePanelTest, CentresWithHalvesRoundedUp)
{
    // The panel is 20 wider than the text and 40 high, centred in the window: y is (352 − 40) / 2
    // = 156.
    EXPECT_EQ(window_layout::messagePanelRect(QSize(535, 352), GetParam().textWidth), GetParam().rect);
}

// x is (535 − width) / 2 with halves rounded up: width 120 gives 207.5 → 208, and width 720 gives
// −92.5 → −92. Text wider than the window puts the panel at a negative x instead of clamping it.
INSTANTIATE_TEST_SUITE_P(
    Table, MessagePanelTest,
    testing::Values(PanelCase{100, QRect(208, 156, 120, 40)}, PanelCase{101, QRect(207, 156, 121, 40)},
                    PanelCase{515, QRect(0, 156, 535, 40)}, PanelCase{700, QRect(-92, 156, 720, 40)},
                    PanelCase{701, QRect(-93, 156, 721, 40)}, PanelCase{0, QRect(258, 156, 20, 40)}));

TEST(WindowLayout, TicksLabelsColumnsAndTrimming)
{
    // messageTicks keeps a positive count and turns zero or a negative count into 2.
    EXPECT_EQ(window_layout::messageTicks(5), 5);
    EXPECT_EQ(window_layout::messageTicks(1), 1);
    EXPECT_EQ(window_layout::messageTicks(0), 2);
    EXPECT_EQ(window_layout::messageTicks(-7), 2);
    // 389 less 230 leaves 159, and the last column gets 155 of it.
    EXPECT_EQ(window_layout::lastColumnWidth(389, 230), 155);
    // centredOn halves the spare room and truncates toward zero: (389 − 20) / 2 = 184.5 → 184, (16
    // − 17) / 2 = −0.5 → 0, and with height 19, −1.5 → −1.
    EXPECT_EQ(window_layout::centredOn(QSize(389, 16), QSize(20, 17)), QPoint(184, 0));
    EXPECT_EQ(window_layout::centredOn(QSize(389, 16), QSize(20, 19)), QPoint(184, -1));
    // captionOn keeps x at 2 and centres vertically: (16 − 13) / 2 = 1.5 → 1.
    EXPECT_EQ(window_layout::captionOn(QSize(389, 16), QSize(40, 13)), QPoint(2, 1));
    // Whitespace and control characters are cut from both ends while inner spaces stay. Text that
    // trims to nothing gives an empty string.
    EXPECT_EQ(window_layout::trimmedCellText(QStringLiteral(" \t a b \r\n")), QStringLiteral("a b"));
    EXPECT_EQ(window_layout::trimmedCellText(QStringLiteral("\x01 x\x1f")), QStringLiteral("x"));
    EXPECT_EQ(window_layout::trimmedCellText(QStringLiteral("   ")), QString());
}

} // namespace
