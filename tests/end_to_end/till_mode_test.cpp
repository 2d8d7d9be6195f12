// A till that runs all day, as its staff meet it on a desktop (openbox and trayer on an X server
// of the test's own): one shell per session, a killed shell leaving nothing in the way, the
// session's autostart entry, the keeper leaving a shell closed through "退出软件", the kiosk.
// The keeper's restarts after a kill and a hang are checked by scripts/check-till-mode.
#include "support/desktop_session.h"
#include "support/shell_process.h"
#include "support/test_http_server.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace
{

// Asks xdotool for the focused window's id and parses its decimal output. A failed or empty run
// parses as 0, so callers treat 0 as "nothing has focus" rather than as a real window.
x11::Window activeWindow()
{
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow")});
    xdotool.waitForFinished(10000);
    return x11::Window(xdotool.readAllStandardOutput().trimmed().toULongLong());
}

// Minimising is how the tests send the shell's window to the tray. The callers then wait for the
// shell to have no visible window, or for its tray icon to appear.
void minimiseBox(x11::Window window)
{
    QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("windowminimize"), QString::number(window)});
}

// Asks the window manager to close the window by id (-i), the same as clicking its close box. The
// kiosk test expects the shell to survive this.
void closeBox(x11::Window window)
{
    QProcess::execute(QStringLiteral("wmctrl"),
                      {QStringLiteral("-i"), QStringLiteral("-c"), QString::number(window)});
}

// Each test gets its own X desktop, HTTP server and temporary folder. The settings file and the
// config folder both live in that folder, so nothing carries over between tests.
class TillMode : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A non-empty failure means the X server or its desktop did not come up, so no shell is
        // started.
        ASSERT_TRUE(desktop.failure().isEmpty()) << desktop.failure().toStdString();
        server.serveBody(QStringLiteral("/till.html"),
                         "<!DOCTYPE html><body style='background:#3c3'>till</body>", 200,
                         "text/html; charset=utf-8");
        // The manifest's weburl is built from the same server, so the page the shell opens is
        // always /till.html from this test.
        server.serveBody(
            QStringLiteral("/api/index.php"),
            QStringLiteral(R"({"version":"260119","subversion":"03","isupdate":0,"weburl":"%1"})")
                .arg(server.url(QStringLiteral("/till.html")))
                .toUtf8(),
            200, "application/json; charset=utf-8");
    }

    // This must run before a shell starts, since prepare points PAVLUNE_SETTINGS_FILE here. An
    // ASSERT failure inside this helper returns only from the helper, and the test itself goes on.
    void writeSettings(const QByteArray &text)
    {
        QFile file(settingsFile());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    QString settingsFile() const { return folder.filePath(QStringLiteral("pavlune.ini")); }

    // The shell's environment: the test's servers and settings, and, when given, the session of
    // another shell.
    void prepare(ShellProcess &shell, const ShellProcess *sameSessionAs = nullptr)
    {
        shell.setEnvironment(QStringLiteral("PAVLUNE_MANIFEST_HOST"), server.host());
        shell.setEnvironment(QStringLiteral("PAVLUNE_SETTINGS_FILE"), settingsFile());
        // With XDG_CONFIG_HOME inside the temporary folder, the autostart entry lands under
        // folder/config/autostart. The autostart test looks for it there.
        shell.setEnvironment(QStringLiteral("XDG_CONFIG_HOME"), folder.filePath(QStringLiteral("config")));
        if (sameSessionAs)
            shell.setEnvironment(QStringLiteral("XDG_RUNTIME_DIR"), sameSessionAs->runtimeFolder());
    }

    // The window of the one shell running from that folder (under a keeper, the shell is none of
    // the test's children); 0 when there is none or more than one.
    static x11::Window windowOfTheOneShell(const ShellProcess &folderOf, qint64 *pid = nullptr)
    {
        // Under a keeper the shell is not the test's child, so it is found among the programs
        // running from the folder. Zero or two of them, as during a hand-over, gives 0 and the
        // caller's waitUntil keeps polling.
        const QList<qint64> shells = folderOf.programsRunning();
        if (shells.size() != 1)
            return 0;
        // The pid is filled in before the window check, so a caller can get a pid while the window
        // result is still 0.
        if (pid)
            *pid = shells.first();
        const QList<x11::Window> windows = x11::visibleWindowsOf(shells.first());
        // A second visible window, such as an open menu, also gives 0.
        return windows.size() == 1 ? windows.first() : 0;
    }

    DesktopSession desktop;
    TestHttpServer server;
    QTemporaryDir folder;
};

// Both passes start a second shell in the first shell's session and expect the same result. The
// second start exits 0 within a minute, and the first shell's one window comes back maximised and
// in front. Passing &first to prepare shares the runtime folder, which is what puts the two shells
// in one session.
TEST_F(TillMode, ASecondStartBringsTheFirstShellBackAndEndsWithoutAWindow)
{
    writeSettings("");
    ShellProcess first;
    prepare(first);
    first.start();
    const x11::Window window = first.waitForMainWindow();
    ASSERT_NE(window, 0u) << first.output().toStdString();

    for (const char *whereTheWindowIs : {"hidden in the tray", "behind another window"}) {
        SCOPED_TRACE(whereTheWindowIs);
        QProcess other;
        if (QByteArray(whereTheWindowIs).contains("tray")) {
            minimiseBox(window);
            // An empty list of visible windows is the sign that the window went to the tray rather
            // than just losing focus.
            ASSERT_TRUE(waitUntil([&] { return x11::visibleWindowsOf(first.pid()).isEmpty(); }, 30s))
                << "the window did not hide to the tray";
        } else {
            // A large xmessage window takes the focus. It is started only in the second pass and
            // killed at the end of each pass.
            other.start(
                QStringLiteral("xmessage"),
                {QStringLiteral("-geometry"), QStringLiteral("1900x1000+0+0"), QStringLiteral("in front")});
            // Requiring a non-zero active window skips the moment when nothing has focus, or when
            // xdotool failed.
            ASSERT_TRUE(waitUntil([&] { return activeWindow() != window && activeWindow() != 0; }, 30s))
                << "nothing came in front of the shell";
        }
        ShellProcess second;
        prepare(second, &first);
        second.start();
        EXPECT_EQ(second.waitForExit(60s), 0) << second.output().toStdString();
        EXPECT_TRUE(first.running());
        EXPECT_TRUE(waitUntil([&] { return x11::visibleWindowsOf(first.pid()) == QList{window}; }, 30s))
            << "the first shell's window did not come back";
        EXPECT_TRUE(waitUntil([&] { return x11::maximised(window); }, 30s))
            << "not maximised as a restore is";
        EXPECT_TRUE(waitUntil([&] { return activeWindow() == window; }, 30s)) << "not in front";
        // Exactly one program runs from the folder, the first shell, so the second start left no
        // process behind.
        EXPECT_TRUE(first.programsRunning() == QList{first.pid()});
        other.kill();
        other.waitForFinished();
    }
    EXPECT_EQ(first.closeAndWait(), 0);
}

TEST_F(TillMode, AShellKilledWithSigkillLeavesNothingThatKeepsTheNextOut)
{
    writeSettings("");
    ShellProcess killed;
    prepare(killed);
    killed.start();
    ASSERT_NE(killed.waitForMainWindow(), 0u) << killed.output().toStdString();
    ::kill(pid_t(killed.pid()), SIGKILL);
    killed.waitForExit(30s);

    ShellProcess next;
    prepare(next, &killed);
    next.start();
    EXPECT_NE(next.waitForMainWindow(), 0u) << "the next start stayed out: " << next.output().toStdString();
    EXPECT_EQ(next.closeAndWait(), 0);
}

TEST_F(TillMode, TheAutostartEntryComesAndGoesWithTheSetting)
{
    const QString entry = folder.filePath(QStringLiteral("config/autostart/com.quorvel.Quorvel.desktop"));
    // The true pass runs first and creates the entry. The false pass then proves the entry is
    // removed, not merely never written.
    for (const bool on : {true, false}) {
        SCOPED_TRACE(on ? "StartAtLogin=true" : "StartAtLogin=false");
        writeSettings(on ? "[till]\nStartAtLogin=true\n" : "[till]\nStartAtLogin=false\n");
        ShellProcess shell;
        prepare(shell);
        shell.start();
        ASSERT_NE(shell.waitForMainWindow(), 0u) << shell.output().toStdString();
        EXPECT_EQ(QFile::exists(entry), on);
        if (on) {
            QFile file(entry);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            // The Exec line must name this shell's own program folder followed by pavlune.exe, in
            // file-system encoding.
            EXPECT_TRUE(file.readAll().contains("\nExec=" + QFile::encodeName(shell.programFolder()) +
                                                "pavlune.exe\n"));
            QProcess validate;
            validate.start(QStringLiteral("desktop-file-validate"), {entry});
            ASSERT_TRUE(validate.waitForFinished(30000));
            EXPECT_EQ(validate.exitCode(), 0) << validate.readAll().toStdString();
        }
        EXPECT_EQ(shell.closeAndWait(), 0);
    }
}

// Clicks "退出软件" in the tray icon's menu of the shell with that pid (its window, when shown, is
// mainWindow); true once it ended.
bool exitFromTray(const ShellProcess &folderOf, qint64 pid, x11::Window mainWindow = 0)
{
    // Each attempt right-clicks the icon 4 px inside its top-left corner and picks the menu. It
    // then waits 3 s for every program from the folder to end, and the whole sequence retries for
    // up to 60 s. Once the icon is gone, success means no shell is left running.
    return waitUntil(
        [&] {
            const QList<x11::Window> icons = x11::embeddedWindowsOf(pid);
            if (icons.isEmpty())
                return folderOf.programsRunning().isEmpty();
            const QRect icon = x11::geometry(icons.first());
            QProcess::execute(QStringLiteral("xdotool"),
                              {QStringLiteral("mousemove"), QString::number(icon.x() + 4),
                               QString::number(icon.y() + 4), QStringLiteral("click"), QStringLiteral("3")});
            x11::Window menu = 0;
            const auto menuShown = [&] {
                // The menu is any visible window of the shell other than mainWindow. If there are
                // several, the last one listed wins.
                for (x11::Window candidate : x11::visibleWindowsOf(pid)) {
                    if (candidate != mainWindow)
                        menu = candidate;
                }
                return menu != 0;
            };
            if (waitUntil(menuShown, 3s)) {
                const QRect area = x11::geometry(menu);
                // The click lands at half the width and three quarters of the height, so a 120x80
                // menu is clicked at 60,60.
                clickInto(menu, area.width() / 2, area.height() * 3 / 4);
            }
            return waitUntil([&] { return folderOf.programsRunning().isEmpty(); }, 3s);
        },
        60s);
}

TEST_F(TillMode, UnderTheKeeperAShellEndedThroughTheTraysExitStaysEnded)
{
    writeSettings("[till]\nWatchdog=true\n");
    ShellProcess shell;
    // The first start only hands its run to the keeper and exits. The shell that stays is found
    // through the folder, not through this ShellProcess's pid.
    shell.addKeeper();
    prepare(shell);
    shell.start();
    EXPECT_EQ(shell.waitForExit(60s), 0) << "the start that hands its run to the keeper";
    qint64 kept = 0;
    x11::Window window = 0;
    ASSERT_TRUE(waitUntil([&] { return (window = windowOfTheOneShell(shell, &kept)) != 0; }, 60s))
        << "no kept shell came";
    // Exactly one keeper must be running, so a second start would not have added another.
    EXPECT_EQ(shell.programsRunning(QStringLiteral("pavlune-keeper")).size(), 1);
    minimiseBox(window);
    // The tray icon appears only once the window is minimised, and exitFromTray needs it.
    ASSERT_TRUE(waitUntil([&] { return !x11::embeddedWindowsOf(kept).isEmpty(); }, 30s)) << "no tray icon";
    ASSERT_TRUE(exitFromTray(shell, kept)) << "退出软件 did not end the shell";
    // Ending the shell on purpose must take the keeper down with it.
    EXPECT_TRUE(
        waitUntil([&] { return shell.programsRunning(QStringLiteral("pavlune-keeper")).isEmpty(); }, 30s))
        << "the keeper stays after the shell ended on purpose";
    // The keeper would have started it again after a pause of a second.
    EXPECT_FALSE(waitUntil([&] { return !shell.programsRunning().isEmpty(); }, 5s)) << "the shell came back";
}

// Parses "width height" from xdotool. A missing field becomes 0 through value().toInt().
QRect screenArea()
{
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), {QStringLiteral("getdisplaygeometry")});
    xdotool.waitForFinished(10000);
    const QList<QByteArray> size = xdotool.readAllStandardOutput().trimmed().split(' ');
    return QRect(0, 0, size.value(0).toInt(), size.value(1).toInt());
}

// Returns the raw "xset q" text. Callers match xset's own spacing, as in "timeout:  600".
QString screenSaverState()
{
    QProcess xset;
    xset.start(QStringLiteral("xset"), {QStringLiteral("q")});
    xset.waitForFinished(10000);
    return QString::fromLocal8Bit(xset.readAllStandardOutput());
}

TEST_F(TillMode, TheKioskFillsTheScreenHoldsTheScreenSaverOffAndLeavesOnlyThroughTheTray)
{
    writeSettings("[till]\nKiosk=true\n");
    // Setting a 600 s timeout first makes it possible to see the kiosk change it to 0 and then
    // restore it.
    QProcess::execute(QStringLiteral("xset"), {QStringLiteral("s"), QStringLiteral("600")});
    ASSERT_TRUE(screenSaverState().contains(QLatin1String("timeout:  600")))
        << screenSaverState().toStdString();
    ShellProcess shell;
    prepare(shell);
    shell.start();
    const x11::Window window = shell.waitForMainWindow();
    ASSERT_NE(window, 0u) << shell.output().toStdString();
    // All of the screen but the desktop's panel, which keeps the tray icon in reach; no frame.
    EXPECT_TRUE(waitUntil(
        [&] {
            const QRect area = x11::geometry(window);
            // The 40 px allowance is room for the panel. On a 1920x1080 screen, a window at 0,0
            // that is 1920 wide and 1040 or more high passes.
            return area.topLeft() == QPoint(0, 0) && area.width() == screenArea().width() &&
                   area.height() >= screenArea().height() - 40;
        },
        30s))
        << "the window is at " << x11::geometry(window).x() << "," << x11::geometry(window).y() << " "
        << x11::geometry(window).width() << "x" << x11::geometry(window).height();
    EXPECT_TRUE(waitUntil([&] { return screenSaverState().contains(QLatin1String("timeout:  0")); }, 30s))
        << screenSaverState().toStdString();
    // The tray icon is the only way out of the kiosk, so it must exist before the close box is
    // tried.
    EXPECT_FALSE(x11::embeddedWindowsOf(shell.pid()).isEmpty()) << "no tray icon to leave through";

    closeBox(window);
    // Here waitUntil is expected to time out: the shell must still be running after 3 s.
    EXPECT_FALSE(waitUntil([&] { return !shell.running(); }, 3s)) << "the close box ended the kiosk";
    // Passing the main window keeps it from being mistaken for the tray menu.
    ASSERT_TRUE(exitFromTray(shell, shell.pid(), window));
    EXPECT_EQ(shell.waitForExit(30s), 0);
    // Once the kiosk ends, the screen saver timeout must return to the 600 s set at the start.
    EXPECT_TRUE(waitUntil([&] { return screenSaverState().contains(QLatin1String("timeout:  600")); }, 30s))
        << "the screen saver stays off after the kiosk: " << screenSaverState().toStdString();
}

} // namespace
