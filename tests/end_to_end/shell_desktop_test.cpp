// The real shell on a user's desktop: a window manager (openbox) and a notification area
// (trayer) on an X server of the test's own. Window state, hiding to the tray and restoring, and
// boxes closed from their close box, as a user meets them.
#include "support/desktop_session.h"
#include "support/shell_process.h"
#include "support/test_files.h"
#include "support/test_http_server.h"

#include <QImage>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace
{

// Runs the shell as a separate process on a desktop session of the test's own and drives it the
// way a user would, through close and minimise boxes, tray icon clicks, keys and screenshots. A
// local HTTP server serves the page the shell shows. That page reports its size to /size, and
// every 300 ms it polls /trigger, acting once on each new word it reads there, so a test steers
// the page by re-serving /trigger. SetUp registers every route; startShell must run before any
// helper that reads window. The helpers poll with waitUntil, whose boolean result says whether the
// condition held before the time ran out.
const QColor pageColour(0xcc, 0x33, 0x33);

// Reports its size on load and on every resize, and does what /trigger says once per word: print
// a receipt, open a window of its own, or hold an alert open for ever.
const QByteArray desktopPage = R"(<!DOCTYPE html><html><head><meta charset="utf-8"></head>
<body style="margin:0;background:#cc3333"><script>
  function report() { fetch('/size?w=' + innerWidth + '&h=' + innerHeight); }
  report();
  addEventListener('resize', report);
  var done = {};
  setInterval(function () {
    fetch('/trigger').then(function (r) { return r.text(); }).then(function (word) {
      if (done[word]) return;
      done[word] = true;
      if (word.indexOf('print') === 0) test.myfunc('[[{"title":"x"}]]', '');
      if (word.indexOf('open') === 0) window.open('/popup.html', 'popup', 'width=420,height=300');
      if (word.indexOf('alert') === 0) for (;;) alert(word);
    });
  }, 300);
</script></body></html>)";

// The window manager's close box and minimise box, as a user's click on them.
void closeBox(x11::Window window)
{
    // With -i, wmctrl reads the window as a numeric id, and -c asks the window manager to close it
    // gracefully, as a click on its close box would.
    QProcess::execute(QStringLiteral("wmctrl"),
                      {QStringLiteral("-i"), QStringLiteral("-c"), QString::number(window)});
}

void minimiseBox(x11::Window window)
{
    // The shell is expected to answer minimising by hiding behind a tray icon; hideToTray checks
    // that.
    QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("windowminimize"), QString::number(window)});
}

QImage screenshot()
{
    // Captures the whole root window as PNG on standard output, so the result includes the window
    // manager's frames and the tray.
    QProcess import;
    import.start(QStringLiteral("import"),
                 {QStringLiteral("-window"), QStringLiteral("root"), QStringLiteral("png:-")});
    // After 30 s without an exit this gives a null image, and a null image stays null through
    // copy(), which browserAreaFault reports as "no screenshot".
    if (!import.waitForFinished(30000))
        return QImage();
    return QImage::fromData(import.readAllStandardOutput(), "PNG");
}

class ShellDesktop : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // An assertion in SetUp ends the test before its body runs, so no test drives a desktop
        // that failed to start.
        ASSERT_TRUE(desktop.failure().isEmpty()) << desktop.failure().toStdString();
        server.serveBody(QStringLiteral("/desk.html"), desktopPage, 200, "text/html; charset=utf-8");
        server.serveBody(QStringLiteral("/size"), "ok", 200, "text/plain");
        // "wait" starts with none of print, open or alert, so the page does nothing until a test
        // serves another word.
        server.serveBody(QStringLiteral("/trigger"), "wait", 200, "text/plain");
        server.serveBody(QStringLiteral("/popup.html"), "<!DOCTYPE html><p>popup</p>", 200,
                         "text/html; charset=utf-8");
        // The weburl field carries this server's /desk.html address, so the page the shell opens
        // comes from this fixture.
        server.serveBody(
            QStringLiteral("/api/index.php"),
            QStringLiteral(R"({"version":"260119","subversion":"03","isupdate":0,"softname":"演示店",
                                          "weburl":"%1"})")
                .arg(server.url(QStringLiteral("/desk.html")))
                .toUtf8(),
            200, "application/json; charset=utf-8");
    }

    void startShell(ShellProcess &shell)
    {
        // Both variables point the shell at this fixture's server and temporary directory. The
        // error-box test writes pavlune.ini before calling this, so it must run after any settings
        // are written.
        shell.setEnvironment(QStringLiteral("PAVLUNE_MANIFEST_HOST"), server.host());
        shell.setEnvironment(QStringLiteral("PAVLUNE_SETTINGS_FILE"),
                             settings.filePath(QStringLiteral("pavlune.ini")));
        shell.start();
        // A window id of 0 means no main window appeared; the shell's output is printed to show
        // why.
        window = shell.waitForMainWindow();
        ASSERT_NE(window, 0u) << shell.output().toStdString();
        // The page sends a /size request as its script starts, so one such request proves that the
        // page loaded and ran.
        ASSERT_TRUE(waitUntil([&] { return server.requestCount(QStringLiteral("/size")) >= 1; }, 60s))
            << "the web application did not load";
    }

    // Walks every recorded request in order, so the last /size request wins. The size is empty if
    // none exists, and a missing w or h parses as 0.
    QSize lastReportedSize() const
    {
        QSize size;
        for (const TestHttpServer::Request &request : server.requests()) {
            if (request.path == QLatin1String("/size")) {
                const QUrlQuery query(request.query);
                size = QSize(query.queryItemValue(QStringLiteral("w")).toInt(),
                             query.queryItemValue(QStringLiteral("h")).toInt());
            }
        }
        return size;
    }

    // Empty when the window is maximised and the page fills its client area but the bottom 30
    // pixels, as seen on the screen and as the page measures itself; else what is wrong.
    QString browserAreaFault() const
    {
        // A 1280x720 frame whose page colour runs from row 40 to row 689 in the middle column
        // leaves 720-1-689 = 30 rows below, and passes only if the rightmost red pixel is in
        // column 1279 and the page last reported 1280x650.
        if (!x11::maximised(window))
            return QStringLiteral("the window is not maximised");
        const QRect frame = x11::geometry(window);
        const QImage image = screenshot().copy(frame);
        if (image.isNull())
            return QStringLiteral("no screenshot");
        const int x = image.width() / 2;
        int top = -1;
        int bottom = -1;
        for (int y = 0; y < image.height(); ++y) {
            // Colours are compared exactly, so this value and the page's background #cc3333 must
            // stay the same.
            if (image.pixelColor(x, y) == pageColour) {
                if (top < 0)
                    top = y;
                bottom = y;
            }
        }
        if (top < 0)
            return QStringLiteral("the page is not on the screen");
        int right = -1;
        for (int column = 0; column < image.width(); ++column) {
            // The row scanned for the right edge lies midway between the top and bottom found
            // above, so it is inside the page.
            if (image.pixelColor(column, (top + bottom) / 2) == pageColour)
                right = column;
        }
        const QSize reported = lastReportedSize();
        if (right != image.width() - 1 || image.height() - 1 - bottom != 30 ||
            reported != QSize(right + 1, bottom - top + 1))
            return QStringLiteral("window %1x%2, page on screen %3x%4 from row %5, page reports %6x%7")
                .arg(image.width())
                .arg(image.height())
                .arg(right + 1)
                .arg(bottom - top + 1)
                .arg(top)
                .arg(reported.width())
                .arg(reported.height());
        return QString();
    }

    bool waitForFullBrowserArea(QString *fault)
    {
        // Each poll overwrites *fault, so on a timeout it holds the reason from the last attempt.
        const bool ok = waitUntil([&] { return (*fault = browserAreaFault()).isEmpty(); }, 30s);
        return ok;
    }

    void hideToTray(ShellProcess &shell)
    {
        minimiseBox(window);
        // Both conditions are required: the main window must be gone from the visible windows, and
        // at least one window must be embedded in the tray.
        ASSERT_TRUE(waitUntil(
            [&] {
                return !x11::visibleWindowsOf(shell.pid()).contains(window) &&
                       !x11::embeddedWindowsOf(shell.pid()).isEmpty();
            },
            30s))
            << "the window did not hide behind a tray icon: shown "
            << x11::visibleWindowsOf(shell.pid()).contains(window) << ", icons "
            << x11::embeddedWindowsOf(shell.pid()).size();
        // Gives the tray time to finish docking the icon before a test clicks it.
        settleFor(500ms);
    }

    // Clicks the tray icon until the main window is back (the tray may take a moment to dock it).
    bool restoreFromTray(ShellProcess &shell)
    {
        // Each poll clicks the first tray icon 4 pixels in from its corner, then allows 2 s for
        // the main window to show. If no icon is docked yet, it only waits, and it gives false
        // once 30 s pass.
        return waitUntil(
            [&] {
                const QList<x11::Window> icons = x11::embeddedWindowsOf(shell.pid());
                if (!icons.isEmpty())
                    clickInto(icons.first(), 4, 4);
                if (!waitUntil([&] { return x11::visibleWindowsOf(shell.pid()).contains(window); }, 2s))
                    return false;
                return true;
            },
            30s);
    }

    // A window of the shell other than the main window, whose title is title (any when empty).
    x11::Window otherWindow(const ShellProcess &shell, const QString &title = QString()) const
    {
        // Returns the first match in the order visibleWindowsOf gives, and 0 when there is none. A
        // test that expects one box therefore relies on no other window of the shell being
        // visible.
        for (x11::Window candidate : x11::visibleWindowsOf(shell.pid())) {
            if (candidate != window && (title.isEmpty() || x11::title(candidate) == title))
                return candidate;
        }
        return 0;
    }

    static void settleFor(std::chrono::milliseconds time)
    {
        // The condition never holds, so the call always takes the full time.
        waitUntil([] { return false; }, time);
    }

    // Members are built in this order: the desktop session first, then the server and then the
    // settings directory. window stays 0 until startShell sets it.
    DesktopSession desktop;
    TestHttpServer server;
    QTemporaryDir settings;
    x11::Window window = 0;
};

TEST_F(ShellDesktop, StartsMaximisedWithTheBrowserAreaFillingTheWindowAndStaysSo)
{
    ShellProcess shell;
    startShell(shell);
    QString fault;
    ASSERT_TRUE(waitForFullBrowserArea(&fault)) << fault.toStdString();
    // The browser joins the window after the show: the window must stay the one that was shown,
    // maximised.
    settleFor(3s);
    // Asking again after 3 s shows whether the shell replaced the window it first mapped.
    EXPECT_EQ(shell.waitForMainWindow(), window) << "the main window was replaced";
    EXPECT_TRUE(browserAreaFault().isEmpty()) << browserAreaFault().toStdString();
    EXPECT_EQ(shell.closeAndWait(), 0);
}

TEST_F(ShellDesktop, EveryRestoreFromTheTrayIsMaximisedWithTheBrowserAreaFull)
{
    ShellProcess shell;
    startShell(shell);
    QString fault;
    ASSERT_TRUE(waitForFullBrowserArea(&fault)) << fault.toStdString();
    // Twenty rounds of hiding and restoring, each checked for a maximised window with a full
    // browser area.
    for (int round = 1; round <= 20; ++round) {
        hideToTray(shell);
        ASSERT_TRUE(restoreFromTray(shell)) << "round " << round << ": the icon did not restore the window";
        ASSERT_TRUE(waitForFullBrowserArea(&fault)) << "round " << round << ": " << fault.toStdString();
    }
    EXPECT_EQ(shell.closeAndWait(), 0);
}

TEST_F(ShellDesktop, BoxesAndPageWindowsClosedWhileHiddenLeaveTheShellRunning)
{
    // A font size that is no integer stops every job with an error before any printer is used.
    writeFile(settings.filePath(QStringLiteral("pavlune.ini")),
              "[receipt]\nReceiptPrinterName=NoSuchPrinter\nFontSize=10.5\n");
    ShellProcess shell;
    startShell(shell);
    hideToTray(shell);

    server.serveBody(QStringLiteral("/trigger"), "print1", 200, "text/plain");
    x11::Window box = 0;
    // The page's print call fails on the fractional font size, and this waits for the error box it
    // opens.
    ASSERT_TRUE(waitUntil([&] { return (box = otherWindow(shell)) != 0; }, 30s)) << "no error box";
    // Serving "wait" again means a page that reloads does not meet the print word again.
    server.serveBody(QStringLiteral("/trigger"), "wait", 200, "text/plain");
    EXPECT_EQ(x11::title(box), QStringLiteral("Pavlune")) << "the standard error box's caption";
    closeBox(box);
    ASSERT_TRUE(waitUntil([&] { return otherWindow(shell) == 0; }, 30s)) << "the error box did not close";
    // A false result means the shell was still running through the whole 3 s.
    EXPECT_FALSE(waitUntil([&] { return !shell.running(); }, 3s)) << "the shell ended with its error box";

    server.serveBody(QStringLiteral("/trigger"), "open1", 200, "text/plain");
    x11::Window popup = 0;
    ASSERT_TRUE(waitUntil([&] { return (popup = otherWindow(shell)) != 0; }, 30s))
        << "the page's window did not open";
    server.serveBody(QStringLiteral("/trigger"), "wait", 200, "text/plain");
    closeBox(popup);
    ASSERT_TRUE(waitUntil([&] { return otherWindow(shell) == 0; }, 30s)) << "the page's window did not close";
    // Like the error box, the page's own popup must close without taking the shell with it.
    EXPECT_FALSE(waitUntil([&] { return !shell.running(); }, 3s)) << "the shell ended with the page's window";

    ASSERT_TRUE(restoreFromTray(shell));
    QString fault;
    EXPECT_TRUE(waitForFullBrowserArea(&fault)) << fault.toStdString();
    EXPECT_EQ(shell.closeAndWait(), 0);
}

// A page's dialogs hold the shell no more than its close box: Alt+F4 on the main window, and the
// tray menu's "退出软件" while the window hides in the tray, end it with an alert open.
TEST_F(ShellDesktop, AltF4AndTheTraysExitEndTheShellWhileAPageDialogIsOpen)
{
    // Each pass starts a fresh shell. /trigger goes back to "wait" first, so the new page does not
    // start with an alert.
    for (const bool fromTray : {false, true}) {
        SCOPED_TRACE(fromTray ? "退出软件" : "Alt+F4");
        server.serveBody(QStringLiteral("/trigger"), "wait", 200, "text/plain");
        ShellProcess shell;
        startShell(shell);
        if (fromTray)
            hideToTray(shell);
        // The page calls alert again as soon as one closes, so a dialog stays open for the rest of
        // the pass.
        server.serveBody(QStringLiteral("/trigger"), fromTray ? "alert2" : "alert1", 200, "text/plain");
        ASSERT_TRUE(waitUntil([&] { return otherWindow(shell) != 0; }, 30s))
            << "the page's alert did not open";
        const bool ended = waitUntil(
            [&] {
                if (fromTray) {
                    const QList<x11::Window> icons = x11::embeddedWindowsOf(shell.pid());
                    // If the tray has no icon left, the shell is taken to have ended, and the poll
                    // just reports whether it stopped.
                    if (icons.isEmpty())
                        return !shell.running();
                    const QRect icon = x11::geometry(icons.first());
                    // Moves to the icon's corner and clicks button 3, the right button, to open
                    // the tray menu.
                    QProcess::execute(QStringLiteral("xdotool"),
                                      {QStringLiteral("mousemove"), QString::number(icon.x() + 4),
                                       QString::number(icon.y() + 4), QStringLiteral("click"),
                                       QStringLiteral("3")});
                    x11::Window menu = 0;
                    if (waitUntil(
                            [&] {
                                // The alert is also a window of the shell, so the menu is told
                                // apart by the alert's title of "Javascript Alert - " followed by
                                // the page's URL.
                                return (menu = otherWindow(shell, QString())) != 0 &&
                                       x11::title(menu) != QStringLiteral("Javascript Alert - ") +
                                                               server.url(QStringLiteral("/desk.html"));
                            },
                            3s)) {
                        const QRect area = x11::geometry(menu);
                        // Three quarters down the menu is taken as the exit item; each failed poll
                        // right-clicks the icon again.
                        clickInto(menu, area.width() / 2, area.height() * 3 / 4);
                    }
                } else {
                    // The main window is activated first so that the Alt+F4 key goes to it and not
                    // to the alert.
                    QProcess::execute(QStringLiteral("xdotool"),
                                      {QStringLiteral("windowactivate"), QString::number(window),
                                       QStringLiteral("key"), QStringLiteral("alt+F4")});
                }
                return waitUntil([&] { return !shell.running(); }, 3s);
            },
            60s);
        EXPECT_TRUE(ended) << "a page's alert holds the shell open";
        // A timeout of 0 ms only collects the exit code of a shell that has already ended, which
        // must be 0.
        EXPECT_EQ(shell.waitForExit(0ms), 0);
    }
}

TEST_F(ShellDesktop, EveryBoxClosesFromItsCloseBoxEveryTime)
{
    ShellProcess shell;
    startShell(shell);
    QString fault;
    ASSERT_TRUE(waitForFullBrowserArea(&fault)) << fault.toStdString();
    // "在线升级" is the menu bar's first item; "一键在线升级" (without update.exe: a notice box)
    // and "版本检查比对" (the version dialog) are the upper and lower halves of its menu.
    const auto openFromUpgradeMenu = [&](bool lowerItem) {
        return waitUntil(
            [&] {
                // Clicks 30 pixels in and 8 down in the main window, on the first item of the menu
                // bar.
                clickInto(window, 30, 8);
                x11::Window menu = 0;
                if (!waitUntil([&] { return (menu = otherWindow(shell)) != 0; }, 3s))
                    return false;
                const QRect area = x11::geometry(menu);
                // For a 200x60 menu this clicks (100, 45) for the lower item or (100, 15) for the
                // upper one.
                clickInto(menu, area.width() / 2, lowerItem ? area.height() * 3 / 4 : area.height() / 4);
                // Succeeds when a shell window other than the menu is visible, which is the box
                // the item opened.
                return waitUntil([&] { return otherWindow(shell) != menu && otherWindow(shell) != 0; }, 5s);
            },
            30s);
    };
    struct Box {
        bool lowerItem;
        QString title;
        int rounds;
    };
    // The lower item's box is tried 25 times and the upper item's notice 10 times.
    for (const Box &kind :
         {Box{true, QStringLiteral("Pavlune"), 25}, Box{false, QStringLiteral("友情提示"), 10}}) {
        // The count restarts for each kind of box, so each kind gets its own result.
        int ignored = 0;
        for (int round = 1; round <= kind.rounds; ++round) {
            ASSERT_TRUE(openFromUpgradeMenu(kind.lowerItem))
                << kind.title.toStdString() << " round " << round;
            x11::Window box = 0;
            ASSERT_TRUE(waitUntil([&] { return (box = otherWindow(shell, kind.title)) != 0; }, 30s))
                << kind.title.toStdString() << " round " << round;
            closeBox(box);
            // If the close box has no effect within 5 s, the round is counted and the box is
            // closed by another request, so the next round starts with no box open.
            if (!waitUntil([&] { return otherWindow(shell) == 0; }, 5s)) {
                ++ignored;
                x11::requestClose(box);
                ASSERT_TRUE(waitUntil([&] { return otherWindow(shell) == 0; }, 30s));
            }
        }
        EXPECT_EQ(ignored, 0) << "the " << kind.title.toStdString() << " box ignored its close box";
    }
    EXPECT_EQ(shell.closeAndWait(), 0);
}

} // namespace
