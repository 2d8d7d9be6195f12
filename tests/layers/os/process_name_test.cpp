/*
 * Checks os::processMatches, which decides whether a process, described by the three strings of
 * os::ProcessNames, answers to a wanted executable name, and os::equalsIgnoringAsciiCase, which
 * folds only the letters A to Z. Each MatchCase runs once through processMatches. The cases show
 * that the executable path matches by its last component or as a whole, that a trailing "
 * (deleted)" is ignored, that the third string is matched like a path, and that an empty name
 * matches nothing.
 */
#include "layers/os/process_name.h"

#include <gtest/gtest.h>

namespace
{

// One row of the match table: label names the case, process holds the three names of the process,
// asked is the wanted name as UTF-8, and matches is the expected answer.
struct MatchCase {
    const char *label;
    os::ProcessNames process;
    const char *asked;
    bool matches;
};

// Lets googletest print a case by its label instead of a dump of the struct's bytes.
void PrintTo(const MatchCase &matchCase, std::ostream *out)
{
    *out << matchCase.label;
}

class ProcessMatchTest : public ::testing::TestWithParam<MatchCase>
{
};

TEST_P(ProcessMatchTest, MatchesByExecutableNameIgnoringTheCaseOfAToZ)
{
    EXPECT_EQ(os::processMatches(GetParam().process, QString::fromUtf8(GetParam().asked)),
              GetParam().matches);
}

// The short name counts only while it may be whole. "truncatedname-x" has 15 characters, the most
// the Linux kernel keeps for a short name, so it may be a cut longer name and must not match,
// while an 11-character short name is trusted. The prefix and folder cases show that matching
// compares whole path components, never parts of them.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProcessMatchTest,
    ::testing::Values(
        MatchCase{"file name of the executable", {"/opt/pavlune/update.exe", "", ""}, "update.exe", true},
        MatchCase{"letter case", {"/opt/pavlune/Update.EXE", "", ""}, "uPDATE.exe", true},
        MatchCase{
            "executable as a whole", {"/opt/pavlune/update.exe", "", ""}, "/OPT/pavlune/update.exe", true},
        MatchCase{"replaced executable", {"/opt/pavlune/update.exe (deleted)", "", ""}, "update.exe", true},
        MatchCase{
            "name it was started under", {"/usr/bin/wine64", "", "C:/x/pavlune.exe"}, "pavlune.exe", true},
        MatchCase{"short name", {"", "pavlune.exe", ""}, "PAVLUNE.EXE", true},
        MatchCase{"short name cut by the kernel", {"", "truncatedname-x", ""}, "truncatedname-x", false},
        MatchCase{
            "other name", {"/opt/pavlune/update.exe", "update.exe", "update.exe"}, "pavlune.exe", false},
        MatchCase{"name is only a prefix", {"/opt/pavlune/update.exe", "", ""}, "update", false},
        MatchCase{"folder name", {"/opt/update.exe/run", "", ""}, "update.exe", false},
        MatchCase{"non-ASCII letters do not fold", {"/opt/ÜPDATE.exe", "", ""}, "üpdate.exe", false},
        MatchCase{"Kelvin sign is no k", {"/opt/\u212A.exe", "", ""}, "k.exe", false},
        MatchCase{"empty name", {"", "", ""}, "", false},
        MatchCase{"empty name against a process", {"/bin/sleep", "sleep", "sleep"}, "", false}));

TEST(AsciiCaseTest, FoldsOnlyAToZ)
{
    EXPECT_TRUE(os::equalsIgnoringAsciiCase("AZaz09.-", "azAZ09.-"));
    // '@' and '[' sit just before 'A' and just after 'Z', and '`' and '{' lie 32 above them, just
    // as 'a' and 'z' lie above 'A' and 'Z'. A fold that flips that bit of 32 without checking the
    // range would call these pairs equal.
    EXPECT_FALSE(os::equalsIgnoringAsciiCase("@[", "`{"));
    // The UTF-8 bytes of 'É' and 'é' differ by 32 in their second byte, so this catches a fold
    // applied to any byte rather than only to A to Z.
    EXPECT_FALSE(os::equalsIgnoringAsciiCase("É", "é"));
    // Equal up to the shorter length is not enough: texts of different length never match.
    EXPECT_FALSE(os::equalsIgnoringAsciiCase("abc", "abcd"));
}

} // namespace
