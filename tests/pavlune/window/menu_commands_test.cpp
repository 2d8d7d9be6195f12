/*
 * Checks the menus the main window builds and the commands MenuCommands::install wires to them.
 * Each test builds a window from one manifest through ShellFixture, triggers actions found by
 * object name and lets a DialogAnswerer record the message boxes they raise. The update item N9 is
 * tried both ways: without update.exe in the shell folder it only shows a notice, and with a
 * recorder script there it starts that script and closes the window.
 */
#include "menu_test_support.h"

#include "pavlune/window/main_window.h"
#include "pavlune/window/menu_commands.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <gtest/gtest.h>

namespace
{

// The same manifest bytes build every window in this file.
const QByteArray manifestText =
    R"({"version":"260119","subversion":"03","isupdate":0,"softname":"别的标题"})";

struct Item {
    QString name;
    QString caption;
};

// Checks actions in order against the expected names and captions, each a plain item with no
// shortcut, icon or check state. The ASSERT on the count returns from this helper only, so the
// calling test goes on; SCOPED_TRACE tags each failure with the item's name.
void expectPlainItems(const QList<QAction *> &actions, const QList<Item> &expected)
{
    ASSERT_EQ(actions.size(), expected.size());
    for (qsizetype i = 0; i < actions.size(); ++i) {
        SCOPED_TRACE(expected[i].name.toStdString());
        EXPECT_EQ(actions[i]->objectName(), expected[i].name);
        EXPECT_EQ(actions[i]->text().toUtf8(), expected[i].caption.toUtf8());
        EXPECT_TRUE(actions[i]->shortcut().isEmpty());
        EXPECT_TRUE(actions[i]->icon().isNull());
        EXPECT_FALSE(actions[i]->isCheckable());
    }
}

TEST(Menus, StandAsTheTablesGiveThem)
{
    ShellFixture shell;
    TForm_main &window = shell.createWindow(manifestText);

    // Five actions: the first carries the N1 submenu and the other four sit on the bar itself,
    // hence bar.mid(1).
    const QList<QAction *> bar = window.mainMenu->actions();
    ASSERT_EQ(bar.size(), 5);
    EXPECT_EQ(bar[0]->text(), QStringLiteral("在线升级"));
    ASSERT_NE(bar[0]->menu(), nullptr);
    EXPECT_EQ(bar[0]->menu()->objectName(), QStringLiteral("N1"));
    expectPlainItems(bar[0]->menu()->actions(), {{QStringLiteral("N9"), QStringLiteral("一键在线升级")},
                                                 {QStringLiteral("N10"), QStringLiteral("版本检查比对")}});
    expectPlainItems(bar.mid(1), {{QStringLiteral("N6"), QStringLiteral("系统设置")},
                                  {QStringLiteral("N2"), QStringLiteral("打开目录")},
                                  {QStringLiteral("N3"), QStringLiteral("桌面快捷方式")},
                                  {QStringLiteral("N4"), QStringLiteral("远程协助")}});
    expectPlainItems(window.trayMenu->actions(), {{QStringLiteral("N7"), QStringLiteral("软件主界面")},
                                                  {QStringLiteral("N8"), QStringLiteral("退出软件")}});
}

TEST(MenuCommandsInstall, ConnectsTheItemsOnce)
{
    ShellFixture shell;
    TForm_main &window = shell.createWindow(manifestText);
    // A second install on the same window hands back the same MenuCommands.
    MenuCommands *first = MenuCommands::install(&window);
    EXPECT_EQ(MenuCommands::install(&window), first);

    // One connection only: a second install would show the notice twice, the second time
    // from the same trigger(), so one answerer that lives across the whole command counts both.
    DialogAnswerer answerer;
    window.findChild<QAction *>(QStringLiteral("N9"))->trigger();
    // Lets queued events run, so a second notice would be counted too.
    settle();
    EXPECT_EQ(answerer.texts(), QStringList{QStringLiteral("升级文件不存在,请确认")});
}

TEST(UpdateHandOff, WithoutTheUpdaterShowsTheNoticeAndStaysOpen)
{
    ShellFixture shell;
    TForm_main &window = shell.createWindow(manifestText);
    window.show();
    MenuCommands::install(&window);

    DialogAnswerer answerer;
    window.findChild<QAction *>(QStringLiteral("N9"))->trigger();
    ASSERT_EQ(answerer.seen().size(), 1);
    const SeenDialog seen = answerer.first();
    EXPECT_EQ(seen.objectName, QStringLiteral("noticeBox"));
    EXPECT_EQ(seen.title.toUtf8(), QStringLiteral("友情提示").toUtf8());
    EXPECT_EQ(seen.text.toUtf8(), QStringLiteral("升级文件不存在,请确认").toUtf8());
    EXPECT_EQ(seen.icon, QMessageBox::Information);
    EXPECT_EQ(seen.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    // Without update.exe the command ends at the notice and leaves the window shown.
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(window.closing());
}

TEST(UpdateHandOff, StartsTheUpdaterAndClosesTheShell)
{
    ShellFixture shell;
    TForm_main &window = shell.createWindow(manifestText);
    window.show();
    MenuCommands::install(&window);
    const QString log = shell.folder() + QStringLiteral("started.log");
    writeRecorder(shell.folder() + QStringLiteral("update.exe"), log);

    window.findChild<QAction *>(QStringLiteral("N9"))->trigger();
    // The window is already closing when trigger() returns; the updater's record is only waited
    // for afterwards.
    EXPECT_TRUE(window.closing());
    EXPECT_FALSE(window.isVisible());
    ASSERT_TRUE(waitUntil([&] { return !readLines(log).isEmpty(); })) << "update.exe was not started";
    EXPECT_EQ(readLines(log), QStringList{shell.folder() + QStringLiteral("update.exe")});
}

} // namespace
