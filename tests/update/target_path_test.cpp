/*
 * Checks how a list entry's target name is placed inside the program folder, and how a list file
 * name becomes a download address. The first table runs each name through target_path::resolve and
 * target_path::folderToCreate with the folder /opt/app/. A refused name must give neither a path
 * nor a folder. The second table and the last test read target_path::fileUrl's result back through
 * QUrl as host, port and fully encoded text, so the checks hold for the exact bytes a request
 * would carry.
 */
#include "update/target_path.h"

#include <gtest/gtest.h>

namespace
{

// One row: the list's target name, the full path resolve must return, and the folder
// folderToCreate must return, which is empty when no folder is needed.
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
    const auto target = target_path::resolve(folder, QString::fromUtf8(c.tofilename));
    // A refused name must give no folder either. The failure message prints whatever path resolve
    // wrongly returned, so a bad acceptance shows where it pointed.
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

// Backslashes become slashes and "." segments drop out, while ".." only counts as a whole segment,
// so "a..b" and "c.." stay. Names that climb out of the folder, start at a root, a drive or a
// share, are empty, or end without a file name are refused. Only backslash-separated names with a
// subfolder expect a folder to create; "web/logo.svg" resolves into web/ but expects none.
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
    // The host is given without a scheme, yet the URL must still read back as that host and port.
    const QUrl url =
        target_path::fileUrl(QStringLiteral("127.0.0.1:18082"), QString::fromUtf8(GetParam().filename));
    EXPECT_EQ(url.host(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(url.port(), 18082);
    EXPECT_EQ(url.toString(QUrl::FullyEncoded), QString::fromUtf8(GetParam().address));
}

// Existing escapes, "?" and "/" pass through as written. Space, "#", control characters, a
// backslash and non-ASCII text are percent-encoded, the last as its UTF-8 bytes.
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

// A scheme given with the host is kept, whether https with port 8443 or plain http with no port. A
// host string that carries a path gives an empty URL instead of one under that path.
TEST(FileUrl, FollowsTheHostsSchemeAndIsEmptyForARefusedHost)
{
    EXPECT_EQ(target_path::fileUrl(QStringLiteral("https://files.example:8443"), QStringLiteral("a b.exe"))
                  .toString(QUrl::FullyEncoded),
              QStringLiteral("https://files.example:8443/static/a%20b.exe"));
    EXPECT_EQ(target_path::fileUrl(QStringLiteral("http://files.example"), QStringLiteral("x.dll"))
                  .toString(QUrl::FullyEncoded),
              QStringLiteral("http://files.example/static/x.dll"));
    EXPECT_TRUE(
        target_path::fileUrl(QStringLiteral("files.example/mirror"), QStringLiteral("x.dll")).isEmpty());
}

} // namespace
