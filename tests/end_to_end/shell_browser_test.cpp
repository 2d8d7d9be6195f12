// The shell as a user meets it: the real pavlune.exe with its browser runtime, against a web
// application and a launch manifest served on 127.0.0.1, looked at on the X server.
#include "support/shell_process.h"
#include "support/test_http_server.h"

#include <QElapsedTimer>
#include <QFile>
#include <QUrl>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace
{

// The web application of these tests: reports what it finds in local storage and every key its
// document gets (with consumed=1 when the page took the key for itself), and swallows F5 when its
// address asks it to.
const QByteArray applicationPage =
    R"(<!DOCTYPE html><html><head><meta charset="utf-8"><title>app</title></head>
<body><input id="field" autofocus>
<script>
  fetch('/report?stored=' + (localStorage.getItem('till') || 'none'));
  localStorage.setItem('till', 'kept');
  var told = false;
  setInterval(function () { if (!told && document.hasFocus()) { told = true; fetch('/focused'); } }, 50);
  if (location.search.indexOf('swallow') >= 0)
    document.addEventListener('keydown', function (e) { if (e.key === 'F5') e.preventDefault(); });
  document.addEventListener('keydown', function (e) {
    fetch('/key?name=' + encodeURIComponent(e.key) + (e.defaultPrevented ? '&consumed=1' : ''));
  });
</script></body></html>)";

QByteArray manifestFor(const TestHttpServer &server, const QString &webPath)
{
    return QStringLiteral(R"({"upstr":"","isupdate":0,"isupupdate":0,"version":"260119","updateversion":"",
        "subversion":"03","downupdateurl":"","helpurl":"","remourl":"","softname":"演示店 收银",
        "weburl":"%1"})")
        .arg(server.url(webPath))
        .toUtf8();
}

class ShellBrowser : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "these tests need an X server (Xvfb)";
        server.serveBody(QStringLiteral("/app.html"), applicationPage, 200, "text/html; charset=utf-8");
        server.serveBody(QStringLiteral("/report"), "ok", 200, "text/plain");
        server.serveBody(QStringLiteral("/focused"), "ok", 200, "text/plain");
        server.serveBody(QStringLiteral("/key"), "ok", 200, "text/plain");
    }

    void useWebPath(ShellProcess &shell, const QString &webPath)
    {
        server.serveBody(QStringLiteral("/api/index.php"), manifestFor(server, webPath), 200,
                         "application/json; charset=utf-8");
        shell.setEnvironment(QStringLiteral("PAVLUNE_MANIFEST_HOST"), server.host());
    }

    // The queries of the page's requests to path, in the order they came: what the page reported.
    QStringList queriesTo(const QString &path) const
    {
        QStringList queries;
        for (const TestHttpServer::Request &request : server.requests()) {
            if (request.path == path)
                queries << request.query;
        }
        return queries;
    }

    QStringList storedValuesReported() const { return queriesTo(QStringLiteral("/report")); }
    QStringList keysReported() const { return queriesTo(QStringLiteral("/key")); }

    // Clicks into the page and waits until its document has the keyboard focus.
    bool focusPage(x11::Window window)
    {
        const int before = server.requestCount(QStringLiteral("/focused"));
        clickInto(window, 300, 200);
        return waitUntil([&] { return server.requestCount(QStringLiteral("/focused")) > before; }, 30s);
    }

    // Presses Shift, which the page does nothing with, until the page reports it: the document
    // can have the focus a moment before the renderer is handed the keys.
    bool keysReachThePage()
    {
        return waitUntil(
            [&] {
                pressKey(QStringLiteral("shift"));
                return waitUntil([&] { return keysReported().contains(QStringLiteral("name=Shift")); }, 1s);
            },
            30s);
    }

    TestHttpServer server;
};

TEST_F(ShellBrowser, LoadsTheWebApplicationTwoSecondsAfterTheShowWithTheShellAsItsOwnHelper)
{
    ShellProcess shell;
    useWebPath(shell, QStringLiteral("/app.html"));
    QElapsedTimer clock;
    clock.start();
    shell.start();
    ASSERT_TRUE(waitUntil([&] { return server.requestCount(QStringLiteral("/api/index.php")) >= 1; }, 60s));
    const qint64 manifestAt = clock.elapsed();
    const x11::Window window = shell.waitForMainWindow();
    ASSERT_NE(window, 0u) << shell.output().toStdString();
    EXPECT_EQ(x11::title(window), QStringLiteral("演示店 收银"));

    ASSERT_TRUE(waitUntil([&] { return server.requestCount(QStringLiteral("/app.html")) >= 1; }, 60s));
    EXPECT_GE(clock.elapsed() - manifestAt, 1900)
        << "weburl must be loaded by the 2000 ms timer, not at creation";
    EXPECT_EQ(server.requestCount(QStringLiteral("/app.html")), 1);

    // The runtime's helpers are this very program started again with the runtime's switches.
    const QStringList helpers = shell.descendantCommandLines();
    ASSERT_FALSE(helpers.isEmpty());
    bool sawRenderer = false;
    for (const QString &helper : helpers) {
        EXPECT_TRUE(helper.startsWith(shell.programFolder() + QStringLiteral("pavlune.exe --type=")))
            << helper.toStdString();
        sawRenderer = sawRenderer || helper.contains(QStringLiteral("--type=zygote")) ||
                      helper.contains(QStringLiteral("--type=renderer"));
    }
    EXPECT_TRUE(sawRenderer) << helpers.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(x11::visibleWindowsOf(shell.pid()).size(), 1) << "helpers make no window";

    EXPECT_EQ(shell.closeAndWait(), 0) << shell.output().toStdString();
}

TEST_F(ShellBrowser, F5ReloadsWithAnyModifierUnlessThePageConsumesIt)
{
    {
        ShellProcess shell;
        useWebPath(shell, QStringLiteral("/app.html"));
        shell.start();
        const x11::Window window = shell.waitForMainWindow();
        ASSERT_NE(window, 0u) << shell.output().toStdString();
        ASSERT_TRUE(waitUntil([&] { return storedValuesReported().size() >= 1; }, 60s));
        ASSERT_TRUE(focusPage(window));
        pressKey(QStringLiteral("F5"));
        EXPECT_TRUE(waitUntil([&] { return server.requestCount(QStringLiteral("/app.html")) >= 2; }, 30s));
        ASSERT_TRUE(waitUntil([&] { return storedValuesReported().size() >= 2; }, 30s));
        ASSERT_TRUE(focusPage(window));
        pressKey(QStringLiteral("ctrl+F5"));
        EXPECT_TRUE(waitUntil([&] { return server.requestCount(QStringLiteral("/app.html")) >= 3; }, 30s));
        EXPECT_EQ(shell.closeAndWait(), 0);
    }
    const int before = server.requestCount(QStringLiteral("/app.html"));
    const int reportsBefore = storedValuesReported().size();
    ShellProcess shell;
    useWebPath(shell, QStringLiteral("/app.html?swallow=1"));
    shell.start();
    const x11::Window window = shell.waitForMainWindow();
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(waitUntil([&] { return server.requestCount(QStringLiteral("/app.html")) > before; }, 60s));
    ASSERT_TRUE(waitUntil([&] { return storedValuesReported().size() > reportsBefore; }, 30s));
    ASSERT_TRUE(focusPage(window));
    ASSERT_TRUE(keysReachThePage()) << "no key reached the page";
    pressKey(QStringLiteral("F5"));
    ASSERT_TRUE(waitUntil([&] { return keysReported().contains(QStringLiteral("name=F5&consumed=1")); }, 30s))
        << "F5 did not reach the page, or the page did not consume it: "
        << keysReported().join(u' ').toStdString();
    // The shell decides on the reload once the page has handled the key; the unconsumed F5
    // above reloads well within this time.
    EXPECT_FALSE(waitUntil([&] { return server.requestCount(QStringLiteral("/app.html")) > before + 1; }, 3s))
        << "the page consumed F5: no reload";
    EXPECT_EQ(shell.closeAndWait(), 0);
}

TEST_F(ShellBrowser, LocalStorageOfTheWebApplicationSurvivesARestart)
{
    ShellProcess shell;
    useWebPath(shell, QStringLiteral("/app.html"));
    shell.start();
    ASSERT_NE(shell.waitForMainWindow(), 0u) << shell.output().toStdString();
    ASSERT_TRUE(waitUntil([&] { return storedValuesReported().size() >= 1; }, 60s));
    EXPECT_EQ(storedValuesReported().value(0), QStringLiteral("stored=none"));
    ASSERT_EQ(shell.closeAndWait(), 0) << shell.output().toStdString();
    EXPECT_TRUE(QFile::exists(shell.programFolder() + QStringLiteral("cef79/User Data")));

    shell.start();
    ASSERT_NE(shell.waitForMainWindow(), 0u) << shell.output().toStdString();
    ASSERT_TRUE(waitUntil([&] { return storedValuesReported().size() >= 2; }, 60s));
    EXPECT_EQ(storedValuesReported().value(1), QStringLiteral("stored=kept"));
    EXPECT_EQ(shell.closeAndWait(), 0);
}

TEST_F(ShellBrowser, ClosingAWindowThatThePageOpenedLeavesTheShellRunning)
{
    server.serveBody(
        QStringLiteral("/opener.html"),
        "<!DOCTYPE html><script>window.open('/popup.html', 'popup', 'width=420,height=300');</script>", 200,
        "text/html; charset=utf-8");
    server.serveBody(
        QStringLiteral("/popup.html"),
        "<!DOCTYPE html><p>popup</p><script>setTimeout(function () { window.close(); }, 1500);</script>", 200,
        "text/html; charset=utf-8");
    ShellProcess shell;
    useWebPath(shell, QStringLiteral("/opener.html"));
    shell.start();
    ASSERT_NE(shell.waitForMainWindow(), 0u) << shell.output().toStdString();
    ASSERT_TRUE(waitUntil([&] { return server.requestCount(QStringLiteral("/popup.html")) >= 1; }, 60s));
    EXPECT_TRUE(waitUntil([&] { return x11::visibleWindowsOf(shell.pid()).size() == 2; }, 30s))
        << "the page's window opens as a window of its own";
    ASSERT_TRUE(waitUntil([&] { return x11::visibleWindowsOf(shell.pid()).size() == 1; }, 30s))
        << "the page's window closes itself";
    EXPECT_FALSE(waitUntil([&] { return !shell.running(); }, 3s)) << "the shell must stay open";
    EXPECT_EQ(shell.closeAndWait(), 0);
}

TEST_F(ShellBrowser, PagesMayReadResponsesFromOtherHosts)
{
    // The runtime runs with the browser's same-origin checks off: the web application reads a
    // response of another server that sends no CORS headers.
    TestHttpServer other;
    other.serveBody(QStringLiteral("/stock"), "42 in stock", 200, "text/plain");
    server.serveBody(
        QStringLiteral("/reader.html"),
        QStringLiteral("<!DOCTYPE html><script>fetch('%1').then(function (r) { return r.text(); })"
                       ".then(function (t) { fetch('/read?' + encodeURIComponent(t)); },"
                       " function () { fetch('/read?blocked'); });</script>")
            .arg(other.url(QStringLiteral("/stock")))
            .toUtf8(),
        200, "text/html; charset=utf-8");
    server.serveBody(QStringLiteral("/read"), "ok", 200, "text/plain");
    ShellProcess shell;
    useWebPath(shell, QStringLiteral("/reader.html"));
    shell.start();
    ASSERT_NE(shell.waitForMainWindow(), 0u) << shell.output().toStdString();
    ASSERT_TRUE(waitUntil([&] { return server.requestCount(QStringLiteral("/read")) >= 1; }, 60s));
    for (const TestHttpServer::Request &request : server.requests()) {
        if (request.path == QLatin1String("/read")) {
            EXPECT_EQ(QUrl::fromPercentEncoding(request.query.toUtf8()), QStringLiteral("42 in stock"));
        }
    }
    EXPECT_EQ(shell.closeAndWait(), 0);
}

TEST_F(ShellBrowser, AnUnusableRuntimeIsReportedAndTheShellEndsWithoutItsWindow)
{
    ShellProcess shell;
    useWebPath(shell, QStringLiteral("/app.html"));
    QFile runtime(shell.programFolder() + QStringLiteral("cef79/libcef.dll"));
    ASSERT_TRUE(runtime.open(QIODevice::WriteOnly | QIODevice::Truncate));
    runtime.write("not a library");
    runtime.close();
    shell.start();

    x11::Window box = 0;
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto windows = x11::visibleWindowsOf(shell.pid());
            box = windows.isEmpty() ? 0 : windows.first();
            return box != 0 || !shell.running();
        },
        60s));
    ASSERT_NE(box, 0u) << shell.output().toStdString();
    EXPECT_EQ(x11::title(box), QStringLiteral("Browser runtime"));
    EXPECT_LT(x11::geometry(box).width(), 1000) << "only the message box, never the main window";
    EXPECT_EQ(server.requestCount(QStringLiteral("/api/index.php")), 0);
    EXPECT_EQ(shell.closeAndWait(), 1) << "closing the message box ends the program";
}

} // namespace
