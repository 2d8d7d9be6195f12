/*
 * Tests how the remote assistance command picks and starts a tool. remote_assistance::choose is
 * checked alone with a fake existence test. The fixture then triggers N4 in a shell folder where
 * recorder scripts are written at the tool paths and a local test server serves the download. The
 * recorder log tells which programs started and how often.
 */
#include "menu_test_support.h"

#include "pavlune/window/main_window.h"
#include "pavlune/window/menu_commands.h"
#include "pavlune/window/remote_assistance.h"
#include "pavlune/window/status_overlay.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QSet>
#include <gtest/gtest.h>

namespace
{

using remote_assistance::Branch;

// One row of the choice table: a test-name suffix, the paths the fake file check reports as
// present, and the branch and program expected.
struct ChoiceCase {
    const char *name;
    QStringList existing;
    Branch branch;
    QString program;
};

class RemoteChoice : public ::testing::TestWithParam<ChoiceCase>
{
};

TEST_P(RemoteChoice, TakesTheFirstApplicableBranch)
{
    const ChoiceCase &c = GetParam();
    // The predicate only looks in this set, so the choice is made without touching the disk.
    const QSet<QString> existing(c.existing.begin(), c.existing.end());
    const auto choice = remote_assistance::choose(
        {QStringLiteral("/a/ToDesk"), QStringLiteral("/b/todesk")}, QStringLiteral("/p/"),
        [&](const QString &path) { return existing.contains(path); });
    EXPECT_EQ(choice.branch, c.branch);
    EXPECT_EQ(choice.program, c.program);
}

// The rows follow the order of the checks. The desktop-tool places come first, and the first one
// present wins. Then /p/remo.exe gives ProgramFolderTool. With nothing present the branch is
// Download and the program is still /p/remo.exe.
INSTANTIATE_TEST_SUITE_P(
    Installs, RemoteChoice,
    ::testing::Values(ChoiceCase{"both_places",
                                 {QStringLiteral("/a/ToDesk"), QStringLiteral("/b/todesk"),
                                  QStringLiteral("/p/remo.exe")},
                                 Branch::RemoteDesktop,
                                 QStringLiteral("/a/ToDesk")},
                      ChoiceCase{"second_place",
                                 {QStringLiteral("/b/todesk")},
                                 Branch::RemoteDesktop,
                                 QStringLiteral("/b/todesk")},
                      ChoiceCase{"program_folder_tool",
                                 {QStringLiteral("/p/remo.exe")},
                                 Branch::ProgramFolderTool,
                                 QStringLiteral("/p/remo.exe")},
                      ChoiceCase{"nothing", {}, Branch::Download, QStringLiteral("/p/remo.exe")}),
    [](const auto &info) { return std::string(info.param.name); });

const QString toolQuestion =
    QStringLiteral("即将打开远程协助工具吗，等待几秒，程序启动后，请将设备代码和临时密码发给我们");
const QString downloadQuestion = QStringLiteral("您还未下载远程协助工具，系统将下载远程协助工具");

// The command in a program folder of its own, with recorder scripts standing in for the tools.
class RemoteAssistanceCommand : public ::testing::Test
{
protected:
    void create(const QString &remourl)
    {
        // remourl is the download address; an empty argument leaves it as an empty string in the
        // manifest.
        const QString manifest =
            QStringLiteral(R"({"version":"260119","subversion":"03","remourl":"%1"})").arg(remourl);
        shell.createWindow(manifest.toUtf8());
        commands = MenuCommands::install(&shell.window());
        // The command looks at these two places inside the shell folder, so each test decides
        // which of them hold a tool.
        places = {shell.folder() + QStringLiteral("place1/ToDesk"),
                  shell.folder() + QStringLiteral("place2/todesk")};
        commands->setRemoteDesktopLocations(places);
    }

    void installTool(const QString &path)
    {
        QDir().mkpath(QFileInfo(path).path());
        writeRecorder(path, log());
    }

    QString log() const { return shell.folder() + QStringLiteral("started.log"); }
    QString remo() const { return shell.folder() + QStringLiteral("remo.exe"); }

    // Triggers N4 with the given answer and checks that exactly one Ok/Cancel question box came
    // up; the returned dialog lets the caller check which question it was.
    SeenDialog run(QMessageBox::StandardButton answer)
    {
        DialogAnswerer answerer(answer);
        shell.window().findChild<QAction *>(QStringLiteral("N4"))->trigger();
        EXPECT_EQ(answerer.seen().size(), 1) << "one question, asked before the command goes on";
        const SeenDialog seen = answerer.first();
        EXPECT_EQ(seen.objectName, QStringLiteral("questionBox"));
        EXPECT_EQ(seen.title.toUtf8(), QStringLiteral("友情提示").toUtf8());
        EXPECT_EQ(seen.buttons, QMessageBox::Ok | QMessageBox::Cancel);
        return seen;
    }

    // Waits until the log has at least count lines, then 300 ms more so an extra start would show;
    // with count 0 only that pause is waited.
    QStringList waitForStarts(qsizetype count)
    {
        EXPECT_TRUE(waitUntil([&] { return readLines(log()).size() >= count; }))
            << "expected " << count << " starts, saw " << readLines(log()).join(u' ').toStdString();
        settle(300); // a start too many would show in this time
        return readLines(log());
    }

    // Returns empty unless the panel exists and isVisibleTo its parent, a check that does not
    // depend on the window being on screen.
    QString overlayText()
    {
        QLabel *panel = shell.window().statusOverlay()->panel();
        return panel && panel->isVisibleTo(panel->parentWidget()) ? panel->text() : QString();
    }

    ShellFixture shell;
    MenuCommands *commands = nullptr;
    QStringList places;
};

TEST_F(RemoteAssistanceCommand, StartsOnlyTheFirstPlaceWhenBothHoldTheTool)
{
    create(QString());
    installTool(places[0]);
    installTool(places[1]);
    installTool(remo());

    // Cancel starts nothing: the OK that follows leaves exactly one start.
    EXPECT_EQ(run(QMessageBox::Cancel).text.toUtf8(), toolQuestion.toUtf8());
    EXPECT_EQ(run(QMessageBox::Ok).text.toUtf8(), toolQuestion.toUtf8());
    // Only places[0] is recorded, and a tool that is already present brings no overlay text.
    EXPECT_EQ(waitForStarts(1), QStringList{places[0]});
    EXPECT_TRUE(overlayText().isEmpty());
}

TEST_F(RemoteAssistanceCommand, StartsTheSecondPlaceWhenOnlyItHoldsTheTool)
{
    create(QString());
    installTool(places[1]);
    run(QMessageBox::Ok);
    EXPECT_EQ(waitForStarts(1), QStringList{places[1]});
}

TEST_F(RemoteAssistanceCommand, StartsTheProgramFolderToolTwice)
{
    create(QString());
    installTool(remo());
    EXPECT_EQ(run(QMessageBox::Ok).text.toUtf8(), toolQuestion.toUtf8());
    // The two starts are detached, so their records may come in either order.
    QStringList starts = waitForStarts(2);
    // Sorting fixes the order: the bare path sorts before the same path followed by '|' and the
    // folder, because it is that string's prefix.
    starts.sort();
    EXPECT_EQ(starts, (QStringList{remo(), remo() + QLatin1Char('|') + shell.folder()}));
}

TEST_F(RemoteAssistanceCommand, DownloadsAndStartsTheToolWithoutAFurtherQuestion)
{
    QByteArray script = "#!/bin/sh\nprintf '%s\\n' \"$0\" >> '" + log().toUtf8() + "'\n";
    shell.server().serveBody(QStringLiteral("/remo"), script);
    shell.server().signAs(QStringLiteral("/remo"), QStringLiteral("remo.exe"));
    create(shell.server().url(QStringLiteral("/remo")));

    // Only the download question is asked: run checks for exactly one dialog, so a second question
    // before the start would fail there.
    EXPECT_EQ(run(QMessageBox::Ok).text.toUtf8(), downloadQuestion.toUtf8());
    EXPECT_EQ(overlayText(), QStringLiteral("远程工具加载完成"));
    // The completion text stays for 3 ticks, while the downloaded file, fetched once, is made
    // executable and started.
    EXPECT_EQ(shell.window().statusOverlay()->remainingTicks(), 3);
    EXPECT_TRUE(QFileInfo(remo()).isExecutable());
    EXPECT_EQ(waitForStarts(1), QStringList{remo()});
    EXPECT_EQ(shell.server().requestCount(QStringLiteral("/remo")), 1);
}

TEST_F(RemoteAssistanceCommand, ReportsAFailedDownload)
{
    // Both a 404 and an empty remourl end in the failure text with no remo.exe left behind; each
    // pass builds the window again through create.
    for (const bool emptyAddress : {false, true}) {
        SCOPED_TRACE(emptyAddress ? "empty remourl" : "404");
        shell.server().serveStatus(QStringLiteral("/remo"), 404);
        create(emptyAddress ? QString() : shell.server().url(QStringLiteral("/remo")));
        run(QMessageBox::Ok);
        EXPECT_EQ(overlayText(), QStringLiteral("远程工具加载失败"));
        EXPECT_FALSE(QFileInfo::exists(remo()));
    }
}

// A tool is a program the shell starts: only the one the maker signed as remo.exe is put in place.
TEST_F(RemoteAssistanceCommand, NeverStartsAToolTheMakerDidNotSignAsRemo)
{
    const QByteArray script = "#!/bin/sh\nprintf '%s\\n' \"$0\" >> '" + log().toUtf8() + "'\n";
    shell.server().serveBody(QStringLiteral("/remo"), script);
    // This is the same body as the download test but signed under another name, so the file is
    // neither kept nor run; waitForStarts(0) only waits out its pause.
    shell.server().signAs(QStringLiteral("/remo"), QStringLiteral("other.exe"));
    create(shell.server().url(QStringLiteral("/remo")));
    run(QMessageBox::Ok);
    EXPECT_EQ(overlayText(), QStringLiteral("远程工具加载失败"));
    EXPECT_FALSE(QFileInfo::exists(remo()));
    EXPECT_TRUE(waitForStarts(0).isEmpty());
}

TEST_F(RemoteAssistanceCommand, CancelledDownloadFetchesNothing)
{
    shell.server().serveBody(QStringLiteral("/remo"), "#!/bin/sh\n");
    create(shell.server().url(QStringLiteral("/remo")));
    // Cancelling the question stops before any request, overlay text or file.
    run(QMessageBox::Cancel);
    EXPECT_EQ(shell.server().requestCount(QStringLiteral("/remo")), 0);
    EXPECT_TRUE(overlayText().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(remo()));
}

} // namespace
