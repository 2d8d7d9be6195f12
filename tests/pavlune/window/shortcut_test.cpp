/*
 * Tests the desktop launcher that the N3 item writes. Exec quoting and escaping and the full entry
 * text are checked through os::desktop_entry alone. The fixture then gives the shell a temporary
 * home whose user-dirs file names the desktop folder. It answers the one question box and reads
 * back the launcher and the status overlay. Success, cancel and both failures each end with an
 * overlay message counting 2 ticks.
 */
#include "menu_test_support.h"

#include "layers/os/desktop_entry.h"
#include "layers/os/desktop_shortcut.h"
#include "pavlune/window/main_window.h"
#include "pavlune/window/menu_commands.h"
#include "pavlune/window/status_overlay.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace
{

// expected is the value after execArgument and escapeValue, as the line appears in the launcher
// file.
struct ExecCase {
    const char *name;
    QString argument;
    QString expected; // as it stands in the file
};

class ExecArgument : public ::testing::TestWithParam<ExecCase>
{
};

TEST_P(ExecArgument, IsQuotedAndEscapedAsLaunchersRequire)
{
    const ExecCase &c = GetParam();
    // execArgument quotes the path when needed, and escapeValue then escapes the whole value for
    // the file, so each row checks both steps together.
    EXPECT_EQ(os::desktop_entry::escapeValue(os::desktop_entry::execArgument(c.argument)), c.expected);
}

// Worked rows: a blank or a semicolon only adds double quotes, and % becomes %% with no quotes.
// Inside quotes, $ and a double quote each get a backslash that escapeValue then doubles, so a
// single backslash ends as four. A line break becomes a backslash followed by n.
INSTANTIATE_TEST_SUITE_P(
    Paths, ExecArgument,
    ::testing::Values(
        ExecCase{"plain", QStringLiteral("/opt/shop/pavlune.exe"), QStringLiteral("/opt/shop/pavlune.exe")},
        ExecCase{"blank", QStringLiteral("/opt/my shop/pavlune.exe"),
                 QStringLiteral("\"/opt/my shop/pavlune.exe\"")},
        ExecCase{"chinese", QStringLiteral("/opt/超市/pavlune.exe"), QStringLiteral("/opt/超市/pavlune.exe")},
        ExecCase{"percent", QStringLiteral("/opt/100%/pavlune.exe"),
                 QStringLiteral("/opt/100%%/pavlune.exe")},
        ExecCase{"dollar_quote", QStringLiteral("/opt/$a\"b/p.exe"),
                 QStringLiteral("\"/opt/\\\\$a\\\\\"b/p.exe\"")},
        ExecCase{"backslash", QStringLiteral("/opt/a\\b/p.exe"), QStringLiteral("\"/opt/a\\\\\\\\b/p.exe\"")},
        ExecCase{"semicolon", QStringLiteral("/opt/a;rm/p.exe"), QStringLiteral("\"/opt/a;rm/p.exe\"")},
        ExecCase{"line_break", QStringLiteral("/opt/a\nb/p.exe"), QStringLiteral("\"/opt/a\\nb/p.exe\"")}),
    [](const auto &info) { return std::string(info.param.name); });

// The keys come in a fixed order. Exec is quoted for the blank in the target, while Path keeps its
// blank unquoted and Name keeps its Chinese text as it is.
TEST(DesktopEntry, HoldsTheLauncherKeys)
{
    os::DesktopShortcut shortcut;
    shortcut.name = QStringLiteral("Marrowin超市");
    shortcut.target = QStringLiteral("/opt/my shop/pavlune.exe");
    shortcut.workingFolder = QStringLiteral("/opt/my shop/");
    shortcut.description = QStringLiteral("Quorvel餐饮管理软件");
    shortcut.iconPath = QStringLiteral("/home/u/.local/share/icons/pavlune.png");
    EXPECT_EQ(
        os::desktop_entry::text(shortcut),
        QStringLiteral("[Desktop Entry]\nType=Application\nVersion=1.0\nName=Marrowin超市\n"
                       "Comment=Quorvel餐饮管理软件\nExec=\"/opt/my shop/pavlune.exe\"\n"
                       "Path=/opt/my shop/\nIcon=/home/u/.local/share/icons/pavlune.png\nTerminal=false\n"));
}

// The desktop command against a home of its own whose desktop folder the user-dirs file names.
class DesktopShortcutCommand : public ::testing::Test
{
protected:
    // HOME and the XDG config and data homes point into the temporary home before the window is
    // built, so the window and its command work against this home and the user-dirs file written
    // here.
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        env.push_back(std::make_unique<ScopedEnv>("HOME", home.path().toUtf8()));
        env.push_back(std::make_unique<ScopedEnv>("XDG_CONFIG_HOME",
                                                  (home.path() + QStringLiteral("/.config")).toUtf8()));
        env.push_back(std::make_unique<ScopedEnv>("XDG_DATA_HOME",
                                                  (home.path() + QStringLiteral("/.local/share")).toUtf8()));
        setDesktop(home.path() + QStringLiteral("/桌面"));
        shell.createWindow(R"({"version":"260119","subversion":"03"})");
        MenuCommands::install(&shell.window());
    }

    // Writes XDG_DESKTOP_DIR into user-dirs.dirs, truncating any earlier file, but does not create
    // the folder; the command has to make it.
    void setDesktop(const QString &folder)
    {
        desktop = folder;
        QDir().mkpath(home.path() + QStringLiteral("/.config"));
        QFile dirs(home.path() + QStringLiteral("/.config/user-dirs.dirs"));
        ASSERT_TRUE(dirs.open(QIODevice::WriteOnly | QIODevice::Truncate));
        dirs.write(QStringLiteral("XDG_DESKTOP_DIR=\"%1\"\n").arg(folder).toUtf8());
    }

    QString launcher() const { return desktop + QStringLiteral("/Marrowin超市.desktop"); }

    void choose(QMessageBox::StandardButton button)
    {
        DialogAnswerer answerer(button);
        shell.window().findChild<QAction *>(QStringLiteral("N3"))->trigger();
        ASSERT_EQ(answerer.seen().size(), 1);
        const SeenDialog seen = answerer.first();
        EXPECT_EQ(seen.objectName, QStringLiteral("questionBox"));
        EXPECT_EQ(seen.title.toUtf8(), QStringLiteral("友情提示").toUtf8());
        EXPECT_EQ(seen.text.toUtf8(), QStringLiteral("确认需要创建快捷方式到桌面吗").toUtf8());
        EXPECT_EQ(seen.buttons, QMessageBox::Ok | QMessageBox::Cancel);
        EXPECT_EQ(seen.icon, QMessageBox::NoIcon);
    }

    // Every outcome is shown for 2 ticks; the ASSERT stops only this helper if no panel was made.
    void expectOverlay(const QString &text)
    {
        const StatusOverlay *overlay = shell.window().statusOverlay();
        ASSERT_NE(overlay->panel(), nullptr);
        EXPECT_EQ(overlay->panel()->text(), text);
        EXPECT_EQ(overlay->remainingTicks(), 2);
    }

    // Members are destroyed in reverse order: the window goes first, then the environment
    // settings, and the temporary home last.
    QTemporaryDir home;
    std::vector<std::unique_ptr<ScopedEnv>> env;
    QString desktop;
    ShellFixture shell;
};

TEST_F(DesktopShortcutCommand, WritesAnExecutableLauncherToTheDesktopFolder)
{
    choose(QMessageBox::Ok);
    expectOverlay(QStringLiteral("桌面快捷方式创建完成"));

    QSettings entry(launcher(), QSettings::IniFormat);
    entry.beginGroup(QStringLiteral("Desktop Entry"));
    EXPECT_EQ(entry.value(QStringLiteral("Type")).toString(), QStringLiteral("Application"));
    EXPECT_EQ(entry.value(QStringLiteral("Name")).toString(), QStringLiteral("Marrowin超市"));
    // The launcher runs the test binary itself and starts in the shell folder.
    EXPECT_EQ(entry.value(QStringLiteral("Exec")).toString(), QCoreApplication::applicationFilePath());
    EXPECT_EQ(entry.value(QStringLiteral("Path")).toString(), shell.folder());
    const QString icon = entry.value(QStringLiteral("Icon")).toString();
    EXPECT_FALSE(QImage(icon).isNull()) << "icon not readable: " << icon.toStdString();
    EXPECT_TRUE(QFileInfo(launcher()).isExecutable());
}

TEST_F(DesktopShortcutCommand, ReplacesAnExistingLauncherWhole)
{
    QDir().mkpath(desktop);
    QFile old(launcher());
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    // These 10000 bytes of old content are far longer than the new entry.
    old.write(QByteArray(10000, 'x'));
    old.close();

    choose(QMessageBox::Ok);
    expectOverlay(QStringLiteral("桌面快捷方式创建完成"));
    QFile replaced(launcher());
    ASSERT_TRUE(replaced.open(QIODevice::ReadOnly));
    const QByteArray text = replaced.readAll();
    EXPECT_TRUE(text.startsWith("[Desktop Entry]\n"));
    // No run of 11 x's remains, so the old file was truncated rather than overwritten in place.
    // The listing, with hidden files included, shows no leftover temporary file beside it.
    EXPECT_FALSE(text.contains('x' + QByteArray(10, 'x')));
    EXPECT_EQ(QDir(desktop).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("Marrowin超市.desktop")});
}

TEST_F(DesktopShortcutCommand, CancelWritesNothing)
{
    choose(QMessageBox::Cancel);
    // Cancelling still shows a message, and no launcher is written.
    expectOverlay(QStringLiteral("您取消了操作"));
    EXPECT_FALSE(QFileInfo::exists(launcher()));
}

TEST_F(DesktopShortcutCommand, ReportsADesktopFolderThatCannotBeMade)
{
    // A file stands where the desktop folder would be.
    QFile blocker(home.path() + QStringLiteral("/blocker"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // blocker is a plain file, so no folder can be made beneath it.
    setDesktop(home.path() + QStringLiteral("/blocker/Desktop"));

    choose(QMessageBox::Ok);
    expectOverlay(QStringLiteral("桌面快捷方式创建失败"));
}

TEST_F(DesktopShortcutCommand, ReportsALauncherThatCannotBeReplaced)
{
    // A folder of the launcher's name cannot be replaced by a file, whoever runs the test.
    ASSERT_TRUE(QDir().mkpath(launcher()));

    choose(QMessageBox::Ok);
    expectOverlay(QStringLiteral("桌面快捷方式创建失败"));
    // The folder is left as it was after the failed write.
    EXPECT_TRUE(QFileInfo(launcher()).isDir());
}

} // namespace
