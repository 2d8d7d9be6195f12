/*
 * Tests the version check: the message built from the online version and subversion against the
 * running build's own (260119 and 03 in every case), reading the online version out of a manifest
 * body, and the captions of the plain message box and the standard error box. The last tests run
 * the menu command end to end: a ShellFixture window is created from a start-up manifest, its test
 * server then serves a second manifest, and a DialogAnswerer records the single dialog that
 * triggering the command shows.
 */
#include "menu_test_support.h"

#include "layers/ui/application.h"
#include "pavlune/start/version_check.h"
#include "pavlune/window/main_window.h"
#include "pavlune/window/menu_commands.h"
#include "pavlune/window/message_boxes.h"

#include <QAction>
#include <QCoreApplication>
#include <gtest/gtest.h>

namespace
{

struct MessageCase {
    const char *name;
    QString online;
    QString subversion;
    // The whole message, with CRLF pairs, expected for this online version and subversion.
    QString expected;
};

class VersionMessage : public ::testing::TestWithParam<MessageCase>
{
};

TEST_P(VersionMessage, IsBuiltByteForByte)
{
    const MessageCase &c = GetParam();
    // Comparing UTF-8 bytes means a difference in a CRLF pair or a full-width colon fails the
    // case.
    EXPECT_EQ(version_check::message(c.online, c.subversion).toUtf8(), c.expected.toUtf8());
}

// The status line is chosen by equality, not order. The same version and subversion give the first
// status. The versions 260120, 260118 and an empty one all give the same must-upgrade status, so a
// lower online version is treated like a higher one. Only the subversion case (same version, 04
// against 03) gives the third status.
INSTANTIATE_TEST_SUITE_P(
    Cases, VersionMessage,
    ::testing::Values(
        MessageCase{"latest", QStringLiteral("260119"), QStringLiteral("03"),
                    QStringLiteral("线上最新版本：260119\r\n\r\n当前软件版本：260119\r\n\r\n"
                                   "当前软件状态：当前软件为最新版本无须升级\r\n\r\n线上子版本：03\r\n\r\n"
                                   "当前子版本：03\r\n")},
        MessageCase{"higher", QStringLiteral("260120"), QStringLiteral("03"),
                    QStringLiteral("线上最新版本：260120\r\n\r\n当前软件版本：260119\r\n\r\n"
                                   "当前软件状态：当前版本太低，须要升级\r\n\r\n线上子版本：03\r\n\r\n"
                                   "当前子版本：03\r\n")},
        MessageCase{"lower", QStringLiteral("260118"), QStringLiteral("04"),
                    QStringLiteral("线上最新版本：260118\r\n\r\n当前软件版本：260119\r\n\r\n"
                                   "当前软件状态：当前版本太低，须要升级\r\n\r\n线上子版本：04\r\n\r\n"
                                   "当前子版本：03\r\n")},
        MessageCase{"empty_online", QString(), QStringLiteral("03"),
                    QStringLiteral("线上最新版本：\r\n\r\n当前软件版本：260119\r\n\r\n"
                                   "当前软件状态：当前版本太低，须要升级\r\n\r\n线上子版本：03\r\n\r\n"
                                   "当前子版本：03\r\n")},
        MessageCase{"subversion", QStringLiteral("260119"), QStringLiteral("04"),
                    QStringLiteral("线上最新版本：260119\r\n\r\n当前软件版本：260119\r\n\r\n"
                                   "当前软件状态：当前版本子版本不一致，可升级\r\n\r\n线上子版本：04\r\n\r\n"
                                   "当前子版本：03\r\n")}),
    [](const auto &info) { return std::string(info.param.name); });

struct BodyCase {
    const char *name;
    QString body;
    // nullopt means the body has no readable version; an empty QString means a version member that
    // is present but empty.
    std::optional<QString> expected;
};

class OnlineVersion : public ::testing::TestWithParam<BodyCase>
{
};

TEST_P(OnlineVersion, IsReadOrReportedMissing)
{
    EXPECT_EQ(version_check::onlineVersionFrom(GetParam().body), GetParam().expected);
}

// A numeric version becomes its decimal text. An empty body, a non-JSON body, a missing member and
// a top-level array all give nullopt. An empty or null version member gives an empty string
// instead.
INSTANTIATE_TEST_SUITE_P(
    Bodies, OnlineVersion,
    ::testing::Values(BodyCase{"text", QStringLiteral(R"({"version":"260119"})"), QStringLiteral("260119")},
                      BodyCase{"number", QStringLiteral(R"({"version":260120})"), QStringLiteral("260120")},
                      BodyCase{"empty_body", QString(), std::nullopt},
                      BodyCase{"not_json", QStringLiteral("<html>version</html>"), std::nullopt},
                      BodyCase{"no_member", QStringLiteral(R"({"subversion":"03"})"), std::nullopt},
                      BodyCase{"empty_version", QStringLiteral(R"({"version":""})"), QString()},
                      BodyCase{"null_version", QStringLiteral(R"({"version":null})"), QString()},
                      BodyCase{"array", QStringLiteral(R"(["version"])"), std::nullopt}),
    [](const auto &info) { return std::string(info.param.name); });

// The title is the file name without its extension, first letter upper and the rest lower:
// "PAVLUNE.EXE" gives "Pavlune", and "Tool_Test", which has no extension, gives "Tool_test".
TEST(PlainMessageTitle, IsTheFileNameWithFirstLetterUpperAndRestLower)
{
    EXPECT_EQ(message_boxes::plainMessageTitle(QStringLiteral("/opt/shop/pavlune.exe")),
              QStringLiteral("Pavlune"));
    EXPECT_EQ(message_boxes::plainMessageTitle(QStringLiteral("/opt/shop/PAVLUNE.EXE")),
              QStringLiteral("Pavlune"));
    EXPECT_EQ(message_boxes::plainMessageTitle(QStringLiteral("/opt/shop/Tool_Test")),
              QStringLiteral("Tool_test"));
}

TEST(StandardErrorBox, IsCaptionedWithTheApplicationTitle)
{
    // Application::title follows the same rule: "UPDATE.exe" gives "Update".
    EXPECT_EQ(Application::title(QStringLiteral("/opt/shop/pavlune.exe")), QStringLiteral("Pavlune"));
    EXPECT_EQ(Application::title(QStringLiteral("/opt/shop/UPDATE.exe")), QStringLiteral("Update"));
    // Created before the error is shown so that the modal box is answered and recorded instead of
    // blocking the test.
    DialogAnswerer answerer;
    Application::showError(QStringLiteral("'10.5' is not a valid integer value for the font size"));
    ASSERT_EQ(answerer.seen().size(), 1);
    const SeenDialog seen = answerer.first();
    EXPECT_EQ(seen.objectName, QStringLiteral("standardErrorBox"));
    // The caption comes from this test binary's own path, which is why it reads
    // "Version_check_test".
    EXPECT_EQ(seen.title, Application::title(QCoreApplication::applicationFilePath()));
    EXPECT_EQ(seen.title, QStringLiteral("Version_check_test"));
    EXPECT_EQ(seen.icon, QMessageBox::Critical);
}

class VersionCheckCommand : public ::testing::Test
{
protected:
    // Installs the menu commands on the fixture's window, triggers the action named "N10" and
    // returns the one dialog it showed. Install must run first, because only then does findChild
    // find the action.
    SeenDialog runCheck()
    {
        MenuCommands::install(&shell.window());
        DialogAnswerer answerer;
        shell.window().findChild<QAction *>(QStringLiteral("N10"))->trigger();
        // EXPECT rather than ASSERT, so first() is still reached and its fields show what was
        // shown.
        EXPECT_EQ(answerer.seen().size(), 1) << "no dialog, or more than one, was shown";
        return answerer.first();
    }

    ShellFixture shell;
};

TEST_F(VersionCheckCommand, ShowsTheMessageWithTheStartUpSubversionInThePlainDialog)
{
    // The start-up manifest fixes the current subversion at 03.
    shell.createWindow(R"({"version":"260119","subversion":"03","isupdate":0})");
    // The server changes its sub-version after the start: the start-up value is shown.
    shell.server().serveBody(shell.manifestPath(), R"({"version":"260120","subversion":"09"})");

    const auto seen = runCheck();
    // Even though the fetched subversion is 09, the text shows online version 260120 from the new
    // fetch and online subversion 03 from start-up.
    EXPECT_EQ(seen.objectName, QStringLiteral("plainMessage"));
    EXPECT_EQ(seen.text, QStringLiteral("线上最新版本：260120\r\n\r\n当前软件版本：260119\r\n\r\n"
                                        "当前软件状态：当前版本太低，须要升级\r\n\r\n线上子版本：03\r\n\r\n"
                                        "当前子版本：03\r\n"));
    EXPECT_EQ(seen.title, message_boxes::plainMessageTitle(QCoreApplication::applicationFilePath()));
    // The plain dialog has no icon and only an OK button.
    EXPECT_EQ(seen.icon, QMessageBox::NoIcon);
    EXPECT_EQ(seen.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
}

TEST_F(VersionCheckCommand, AnEmptyOnlineVersionIsShownAsOneThatDiffers)
{
    shell.createWindow(R"({"version":"260119","subversion":"03","isupdate":0})");
    // An empty version from the server leads to the same must-upgrade status as the empty_online
    // message case.
    shell.server().serveBody(shell.manifestPath(), R"({"version":"","subversion":"03"})");

    const auto seen = runCheck();
    EXPECT_EQ(seen.objectName, QStringLiteral("plainMessage"));
    EXPECT_EQ(seen.text, QStringLiteral("线上最新版本：\r\n\r\n当前软件版本：260119\r\n\r\n"
                                        "当前软件状态：当前版本太低，须要升级\r\n\r\n线上子版本：03\r\n\r\n"
                                        "当前子版本：03\r\n"));
}

TEST_F(VersionCheckCommand, SaysSoWhenTheManifestCannotBeFetched)
{
    shell.createWindow(R"({"version":"260119","subversion":"03","isupdate":0})");
    // When the fetch fails with 404, the usual five-line message is replaced by a single fixed
    // text, still in the plain dialog.
    shell.server().serveStatus(shell.manifestPath(), 404);

    const auto seen = runCheck();
    EXPECT_EQ(seen.objectName, QStringLiteral("plainMessage"));
    EXPECT_EQ(seen.text, QStringLiteral("无法获取线上版本信息，请检查网络连接后再试"));
}

} // namespace
