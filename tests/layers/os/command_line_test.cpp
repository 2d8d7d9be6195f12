#include "layers/os/command_line.h"

#include <gtest/gtest.h>

namespace
{

struct SplitCase {
    const char *commandLine;
    QStringList tokens;
};

void PrintTo(const SplitCase &splitCase, std::ostream *out)
{
    *out << splitCase.commandLine;
}

class SplitCommandLineTest : public ::testing::TestWithParam<SplitCase>
{
};

TEST_P(SplitCommandLineTest, SplitsAsAWindowsProgramWould)
{
    EXPECT_EQ(os::splitCommandLine(QString::fromUtf8(GetParam().commandLine)), GetParam().tokens);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SplitCommandLineTest,
    ::testing::Values(
        SplitCase{"", {}}, SplitCase{"  \t ", {}}, SplitCase{"remo.exe", {"remo.exe"}},
        SplitCase{R"("C:\Program Files (x86)\ToDesk\ToDesk.exe")",
                  {R"(C:\Program Files (x86)\ToDesk\ToDesk.exe)"}},
        SplitCase{R"(  "/opt/pavlune dir/remo.exe"   )", {"/opt/pavlune dir/remo.exe"}},
        SplitCase{R"("/opt/a b/remo.exe" /opt/pavlune/)", {"/opt/a b/remo.exe", "/opt/pavlune/"}},
        // The program takes no escapes: a backslash before its closing quote stays.
        SplitCase{R"("C:\dir\"x y)", {R"(C:\dir\)", "x", "y"}},
        SplitCase{R"("unterminated path)", {"unterminated path"}},
        SplitCase{R"(a"b c" d)", {R"(a"b)", "c d"}}, SplitCase{"tool  one\ttwo", {"tool", "one", "two"}},
        SplitCase{R"(tool "two words" x"y z"w)", {"tool", "two words", "xy zw"}},
        SplitCase{R"(tool "" "")", {"tool", "", ""}},
        SplitCase{R"(tool "say ""hi""")", {"tool", R"(say "hi")"}},
        SplitCase{R"(tool \"quoted\")", {"tool", R"("quoted")"}},
        SplitCase{R"(tool C:\dir\ \\server\share)", {"tool", R"(C:\dir\)", R"(\\server\share)"}},
        SplitCase{R"(tool "C:\dir\\" next)", {"tool", R"(C:\dir\)", "next"}},
        SplitCase{R"(tool a\\\"b)", {"tool", R"(a\"b)"}}, SplitCase{R"(tool "open)", {"tool", "open"}},
        SplitCase{"工具 \"参数 一\"", {"工具", "参数 一"}}));

} // namespace
