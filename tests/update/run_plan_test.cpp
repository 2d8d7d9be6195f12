/*
 * Tests run_plan. make turns each list record into a planned file with a target under the program
 * folder, a folder to create, a download address and a file kind, or a refusal. sources then
 * orders the ways to fetch one planned file, and the full download always comes last. A target
 * outside the folder is refused with no target or address. A missing or malformed digest keeps the
 * target but drops the address.
 */
#include "update/run_plan.h"

#include <gtest/gtest.h>
#include <optional>
#include <vector>

namespace
{

// A well-formed 64-digit hex sha256; the rows vary only its letter case and its length.
const QString digest = QStringLiteral("9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08");

// tofilename is the path under the program folder and filename the path appended to the static
// address. The other fields hold what the planned file must contain.
struct PlanCase {
    const char *name;
    const char *tofilename;
    const char *filename;
    QString sha256;
    run_plan::Refusal refusal;
    const char *target;  // nullptr: none
    const char *folder;  // folder made before the download
    const char *address; // nullptr: nothing is fetched
    http::FileKind kind;
};

class RunPlanTest : public testing::TestWithParam<PlanCase>
{
};

TEST_P(RunPlanTest, DecidesEachFileOnceBeforeTheRun)
{
    const PlanCase &c = GetParam();
    Tlistdata record;
    record.tofilename = QString::fromUtf8(c.tofilename);
    record.filename = QString::fromUtf8(c.filename);
    record.sha256 = c.sha256;
    // The planned file sits at its row, whatever comes before it.
    const auto plan =
        run_plan::make({Tlistdata(), record}, QStringLiteral("/opt/app/"), QStringLiteral("127.0.0.1:18082"));
    // Every record gets an entry, including the empty first one, so two records plan two files.
    ASSERT_EQ(plan.size(), 2);
    const run_plan::PlannedFile &file = plan.at(1);
    EXPECT_EQ(file.row, 1);
    EXPECT_EQ(file.name, record.tofilename);
    EXPECT_EQ(file.refusal, c.refusal);
    EXPECT_EQ(file.target, c.target ? QString::fromUtf8(c.target) : QString());
    EXPECT_EQ(file.folderToCreate, QString::fromUtf8(c.folder));
    // Refused files carry an empty QUrl, whose encoded text is empty and matches a null address.
    EXPECT_EQ(file.address.toString(QUrl::FullyEncoded),
              c.address ? QString::fromUtf8(c.address) : QString());
    EXPECT_EQ(file.kind, c.kind);
    EXPECT_EQ(file.sha256, c.sha256);
}

using run_plan::Refusal;
using Kind = http::FileKind;

// Backslashes in tofilename produce a folder to create, while forward slashes do not. Only a name
// ending in .exe, in any case, is a Program. The address percent-encodes spaces, non-ASCII text
// and '#' but keeps "?v=1" as a query. An outside-folder refusal takes precedence over a missing
// digest.
INSTANTIATE_TEST_SUITE_P(
    Table, RunPlanTest,
    testing::Values(
        PlanCase{"program", "pavlune.exe", "pavlune.exe", digest, Refusal::None, "/opt/app/pavlune.exe", "",
                 "http://127.0.0.1:18082/static/pavlune.exe", Kind::Program},
        PlanCase{"program in capitals", "BIN\\TOOL.EXE", "tool.exe", digest.toUpper(), Refusal::None,
                 "/opt/app/BIN/TOOL.EXE", "/opt/app/BIN", "http://127.0.0.1:18082/static/tool.exe",
                 Kind::Program},
        PlanCase{"name merely containing .exe", "a.exe.txt", "a", digest, Refusal::None, "/opt/app/a.exe.txt",
                 "", "http://127.0.0.1:18082/static/a", Kind::Data},
        PlanCase{"backslash folders are made", "cef79\\locales\\zh-CN.pak", "cef79/locales/zh-CN.pak", digest,
                 Refusal::None, "/opt/app/cef79/locales/zh-CN.pak", "/opt/app/cef79/locales",
                 "http://127.0.0.1:18082/static/cef79/locales/zh-CN.pak", Kind::Data},
        PlanCase{"slash folders must exist", "web/logo.svg", "web/logo.svg", digest, Refusal::None,
                 "/opt/app/web/logo.svg", "", "http://127.0.0.1:18082/static/web/logo.svg", Kind::Data},
        PlanCase{"odd names", "中文\\a b#.txt", "中 文/a b#.txt?v=1", digest, Refusal::None,
                 "/opt/app/中文/a b#.txt", "/opt/app/中文",
                 "http://127.0.0.1:18082/static/%E4%B8%AD%20%E6%96%87/a%20b%23.txt?v=1", Kind::Data},
        PlanCase{"outside the folder", "..\\evil.exe", "evil.exe", digest, Refusal::OutsideFolder, nullptr,
                 "", nullptr, Kind::Data},
        PlanCase{"absolute", "/etc/passwd", "x", digest, Refusal::OutsideFolder, nullptr, "", nullptr,
                 Kind::Data},
        PlanCase{"drive letter", "C:\\Windows\\x.dll", "x", digest, Refusal::OutsideFolder, nullptr, "",
                 nullptr, Kind::Data},
        PlanCase{"no name", "", "x", digest, Refusal::OutsideFolder, nullptr, "", nullptr, Kind::Data},
        // a target outside the folder is reported as such, even without a digest
        PlanCase{"outside and no digest", "a\\..\\..\\evil", "x", QString(), Refusal::OutsideFolder, nullptr,
                 "", nullptr, Kind::Data},
        PlanCase{"no digest", "sub\\a.exe", "a.exe", QString(), Refusal::NoDigest, "/opt/app/sub/a.exe", "",
                 nullptr, Kind::Data},
        PlanCase{"not a digest", "a.txt", "a.txt", QStringLiteral("not-a-digest"), Refusal::NoDigest,
                 "/opt/app/a.txt", "", nullptr, Kind::Data},
        PlanCase{"digest one digit short", "a.txt", "a.txt", digest.left(63), Refusal::NoDigest,
                 "/opt/app/a.txt", "", nullptr, Kind::Data}),
    [](const testing::TestParamInfo<PlanCase> &info) { return std::to_string(info.index); });

// An empty list plans nothing. refusalText gives the phrases used in the log and an empty text for
// None.
TEST(RunPlan, AnEmptyListPlansNothingAndRefusalsReadInTheLog)
{
    EXPECT_TRUE(run_plan::make({}, QStringLiteral("/opt/app/"), QStringLiteral("h")).isEmpty());
    EXPECT_EQ(run_plan::refusalText(Refusal::OutsideFolder), QStringLiteral("outside the program folder"));
    EXPECT_EQ(run_plan::refusalText(Refusal::NoDigest), QStringLiteral("the list gives no sha256 for it"));
    EXPECT_EQ(run_plan::refusalText(Refusal::None), QString());
}

// The ways to a file, best first: a patch only when the target holds its base, the full file last.
struct SourcesCase {
    const char *name;
    // Compared with each patch's base; nullopt stands for no file at the target.
    std::optional<QByteArray> current;
    // Kept as text: "abc" is not a number, so neither the patch nor the copy is offered.
    const char *size;
    bool withCopy;
    std::vector<run_plan::Source::Kind> kinds;
    const char *patchName; // of the patch tried, when one is
};

class SourcesTest : public testing::TestWithParam<SourcesCase>
{
};

TEST_P(SourcesTest, TriesThePatchForTheTargetThenTheCopyThenTheFile)
{
    const SourcesCase &c = GetParam();
    Tlistdata record;
    record.tofilename = QStringLiteral("a.dll");
    record.filename = QStringLiteral("a.dll");
    record.sha256 = digest;
    record.size = QString::fromLatin1(c.size);
    // Two patches whose bases are all '1' and all '2' digits, with sizes 10 and 20.
    record.patches = {{QString(64, u'1'), QStringLiteral("a.dll.11111111.zst-patch"), 10},
                      {QString(64, u'2'), QStringLiteral("a.dll.22222222.zst-patch"), 20}};
    if (c.withCopy)
        record.zstd = ListedFrame{{}, QStringLiteral("a.dll.zst"), 300};
    const auto plan =
        run_plan::make({record}, QStringLiteral("/opt/app/"), QStringLiteral("127.0.0.1:18082"));
    const QList<run_plan::Source> ways = run_plan::sources(plan.at(0), c.current);
    std::vector<run_plan::Source::Kind> kinds;
    for (const run_plan::Source &way : ways)
        kinds.push_back(way.kind);
    EXPECT_EQ(kinds, c.kinds);
    // The full file is always last, at the record's filename, and carries the record's size; for
    // "abc" toLongLong yields 0.
    EXPECT_EQ(ways.constLast().address.toString(), QStringLiteral("http://127.0.0.1:18082/static/a.dll"));
    EXPECT_EQ(ways.constLast().size, QString::fromLatin1(c.size).toLongLong());
    // Only the patch whose base matches current is tried, and it comes first.
    if (c.patchName) {
        EXPECT_EQ(ways.constFirst().address.toString(),
                  QStringLiteral("http://127.0.0.1:18082/static/") + QString::fromLatin1(c.patchName));
    }
    // When a copy is listed and offered, it sits just before the full file with its listed size of
    // 300.
    if (c.withCopy && kinds.size() > 1) {
        EXPECT_EQ(ways.at(ways.size() - 2).size, 300);
    }
}

using SourceKind = run_plan::Source::Kind;

// A matching base yields that patch alone. Bytes matching no base, or no target file, skip every
// patch. An unknown size leaves only the full file, even when a base matches and a copy exists.
INSTANTIATE_TEST_SUITE_P(
    Table, SourcesTest,
    testing::Values(
        SourcesCase{"second_base",
                    QByteArray(64, '2'),
                    "1000",
                    true,
                    {SourceKind::Patch, SourceKind::Copy, SourceKind::Full},
                    "a.dll.22222222.zst-patch"},
        SourcesCase{"first_base",
                    QByteArray(64, '1'),
                    "1000",
                    false,
                    {SourceKind::Patch, SourceKind::Full},
                    "a.dll.11111111.zst-patch"},
        SourcesCase{
            "other_bytes", QByteArray(64, '3'), "1000", true, {SourceKind::Copy, SourceKind::Full}, nullptr},
        SourcesCase{"no_target", std::nullopt, "1000", true, {SourceKind::Copy, SourceKind::Full}, nullptr},
        SourcesCase{"nothing_but_the_file", std::nullopt, "1000", false, {SourceKind::Full}, nullptr},
        SourcesCase{"size_unknown", QByteArray(64, '1'), "abc", true, {SourceKind::Full}, nullptr}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
