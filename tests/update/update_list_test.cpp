/*
 * Checks update_list's reading of the list document and its rule for keeping entries, without a
 * server or window. keepEntry gets an entry's flags and list version together with what is known
 * of the target file: whether it exists and its version text. parseEntries turns a response body
 * into entries, or into nothing when the body holds no usable list. makeRecord and rowNumberText
 * shape a kept entry into a displayed row.
 */
#include "update/update_list.h"

#include <gtest/gtest.h>

namespace
{

// Only the flags and list version of the entry are set. exists and fileVersion describe the target
// file as keepEntry receives it.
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
    update_list::Entry entry;
    entry.ischeckLocal = c.local;
    entry.ischeckVersion = c.version;
    entry.version = QString::fromUtf8(c.listVersion);
    EXPECT_EQ(update_list::keepEntry(entry, {c.exists, QString::fromUtf8(c.fileVersion)}), c.kept) << c.name;
}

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
    // status 0 does not stop the read. The second element reads as 1 from 1.0, and the number 7 is
    // not an object and is dropped, which leaves three entries.
    const auto entries = update_list::parseEntries(QStringLiteral(
        R"({"status":0,"updatelist":[{"ischeck_local":"1","ischeck_version":true,"version":"1.0.0.5",)"
        R"("tofilename":"a.exe","filename":"x/a.exe","uptime":"2024-01-01","size":1536,"sha256":"ab"},)"
        R"({"ischeck_local":1.0}, 7, {"size":"abc"}]})"));
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 3);
    const update_list::Entry &first = entries->at(0);
    EXPECT_EQ(first.ischeckLocal, 1);
    EXPECT_EQ(first.ischeckVersion, 1);
    // A numeric size is kept as its decimal text.
    EXPECT_EQ(first.size, QStringLiteral("1536"));
    EXPECT_EQ(first.filename, QStringLiteral("x/a.exe"));
    EXPECT_EQ(first.sha256, QStringLiteral("ab"));
    EXPECT_EQ(entries->at(1).ischeckLocal, 1);
    EXPECT_TRUE(entries->at(1).tofilename.isEmpty());
    // makeRecord keeps an unreadable size as written but captions it 0 KB. Index 0 gives row
    // number 01.
    const Tlistdata record = update_list::makeRecord(entries->at(2), 0);
    EXPECT_EQ(record.size, QStringLiteral("abc"));
    EXPECT_EQ(record.size1, QStringLiteral("0 KB"));
    EXPECT_EQ(record.nob, QStringLiteral("01"));
}

// Patches and the compressed copy are optional: a frame the updater could not use is left out,
// never the entry.
TEST(UpdateListDocument, ReadsTheFramesItCanUseAndLeavesOutTheRest)
{
    const QString base(64, u'a');
    // A patch frame needs a 64-character base hash, accepted in upper case and stored in lower
    // case, a non-empty file name, and a positive size, which may be written as text. Other frames
    // are dropped, and so is the non-object 7. A zstd frame needs an object with both a file name
    // and a size.
    const auto entries = update_list::parseEntries(
        QStringLiteral(R"({"status":1,"updatelist":[{"filename":"a.dll","size":"900","patches":[)"
                       R"({"base_sha256":"%1","filename":"a.dll.aaaaaaaa.zst-patch","size":90},)"
                       R"({"base_sha256":"%2","filename":"b","size":"80"},)"
                       R"({"base_sha256":"short","filename":"c","size":90},)"
                       R"({"base_sha256":"%1","filename":"","size":90},)"
                       R"({"base_sha256":"%1","filename":"d","size":0}, 7],)"
                       R"("zstd":{"filename":"a.dll.zst","size":700}},)"
                       R"({"filename":"b.dll","patches":{},"zstd":{"filename":"b.dll.zst"}},)"
                       R"({"filename":"c.dll","zstd":"c.dll.zst"}]})")
            .arg(base, base.toUpper()));
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 3);
    // Only the first two patches survive. The second's hash is stored in lower case and its size
    // "80" is read as a number.
    EXPECT_EQ(entries->at(0).patches,
              (QList<ListedFrame>{{base, QStringLiteral("a.dll.aaaaaaaa.zst-patch"), 90},
                                  {base, QStringLiteral("b"), 80}}));
    // The compressed copy carries no base hash.
    EXPECT_EQ(entries->at(0).zstd, (ListedFrame{{}, QStringLiteral("a.dll.zst"), 700}));
    EXPECT_EQ(update_list::makeRecord(entries->at(0), 0).patches, entries->at(0).patches);
    // A patches object instead of an array, a zstd without a size, and a zstd given as a string
    // all leave the entry with neither patches nor a compressed copy, while the entry itself is
    // kept.
    for (int i : {1, 2}) {
        EXPECT_TRUE(entries->at(i).patches.isEmpty()) << i;
        EXPECT_FALSE(entries->at(i).zstd) << i;
    }
}

TEST(UpdateListDocument, RefusesBodiesWithoutAReadableList)
{
    // The marker test looks for the word status inside double quotes anywhere in the text.
    // Unquoted status or an empty body fails.
    EXPECT_FALSE(update_list::hasStatusMarker(QStringLiteral("{status: 1}")));
    EXPECT_FALSE(update_list::hasStatusMarker(QString()));
    EXPECT_TRUE(update_list::hasStatusMarker(QStringLiteral("junk \"status\" junk")));
    // Each body fails a different check: no updatelist, updatelist as an object, text that is not
    // JSON, and a top-level array.
    for (const char *body : {R"({"status":1})", R"({"status":1,"updatelist":{}})", "\"status\" but no json",
                             R"([{"status":1}])"})
        EXPECT_FALSE(update_list::parseEntries(QString::fromUtf8(body))) << body;
    // An empty array is a list: the result is present and holds no entries.
    EXPECT_TRUE(update_list::parseEntries(QStringLiteral(R"({"status":1,"updatelist":[]})")));
}

TEST(UpdateListDocument, NumbersKeptRowsWithALeadingZeroBelowTen)
{
    // Takes a zero-based index, adds one and pads to two digits: index 9 is row 10, and longer
    // numbers are not cut.
    EXPECT_EQ(update_list::rowNumberText(0), QStringLiteral("01"));
    EXPECT_EQ(update_list::rowNumberText(8), QStringLiteral("09"));
    EXPECT_EQ(update_list::rowNumberText(9), QStringLiteral("10"));
    EXPECT_EQ(update_list::rowNumberText(99), QStringLiteral("100"));
}

} // namespace
