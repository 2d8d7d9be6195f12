// The shell as a user meets it: the real pavlune.exe with its browser runtime, against a web
// application and a launch manifest served on 127.0.0.1, looked at on the X server; and as a
// hostile page meets it, from a second site on 127.0.0.2.
#include "support/own_cupsd.h"
#include "support/receipt_pdfs.h"
#include "support/release_signing.h"
#include "support/shell_process.h"
#include "support/test_files.h"
#include "support/test_http_server.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>
#include <gtest/gtest.h>
#include <memory>
#include <unistd.h>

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

// The web application's own way of printing through the browser: a blank window written by its
// opener. The shell lives on; the window runs (its scripts report back) and gets a window of its
// own once it goes to an address of the web.
TEST_F(ShellBrowser, AWindowThePageWritesIntoLeavesTheShellRunning)
{
    server.serveBody(QStringLiteral("/writer.html"),
                     "<!DOCTYPE html><script>setTimeout(function () {"
                     "  var w = window.open('');"
                     "  w.document.open();"
                     "  w.document.write('<p>receipt</p><script>opener.fetch(\"/written\");<' + '/script>');"
                     "  w.document.close();"
                     "  setTimeout(function () { w.location = '/popup.html'; }, 1500);"
                     "}, 500);</script>",
                     200, "text/html; charset=utf-8");
    server.serveBody(QStringLiteral("/written"), "ok", 200, "text/plain");
    server.serveBody(QStringLiteral("/popup.html"), "<!DOCTYPE html><p>popup</p>", 200,
                     "text/html; charset=utf-8");
    ShellProcess shell;
    useWebPath(shell, QStringLiteral("/writer.html"));
    shell.start();
    ASSERT_NE(shell.waitForMainWindow(), 0u) << shell.output().toStdString();
    EXPECT_TRUE(waitUntil([&] { return server.requestCount(QStringLiteral("/written")) >= 1; }, 60s))
        << "the written window's script ran";
    ASSERT_TRUE(waitUntil([&] { return server.requestCount(QStringLiteral("/popup.html")) >= 1; }, 60s));
    EXPECT_TRUE(waitUntil([&] { return x11::visibleWindowsOf(shell.pid()).size() == 2; }, 30s))
        << "the window shows once it goes to a web address";
    EXPECT_TRUE(shell.running()) << shell.output().toStdString();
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

// The site of a hostile page: the web application's own server is 127.0.0.1, this one another
// origin on the same machine. Each page of the table tries one way into the till; each one ends by
// calling done(), which queues the app's own receipt R0000 and reports to /done, so that a hostile
// receipt, queued before it, would print before it.
const char *const appScript = R"(<script>
  var control = JSON.stringify([[{title: 'R0000'}]]);
  function done(report) { test.myfunc(control, ''); fetch('/done?' + (report || '')); }
</script>)";

struct HostilePage {
    const char *name;
    const char *appBody;     // ${FOREIGN} the other site, ${APP} the app's own, ${SECRET} a local file
    const char *foreignPath; // the hostile page on the other site, never to be loaded
    const char *foreignBody;
    bool handedToOpener; // the foreign address goes to the system's browser
    bool dialogs;        // the page keeps a dialog open: closing must still end the shell
    const char *report;  // what the app page reports to /done (exactly), or nullptr
    friend void PrintTo(const HostilePage &page, std::ostream *os) { *os << page.name; }
};

// A page of the other site that calls test.myfunc and the print API in every way it can, with
// receipt R0666.
const char *const foreignCaller = R"(<!DOCTYPE html><script>
  var job = JSON.stringify([[{title: 'R0666'}]]);
  try { test.myfunc(job, ''); } catch (e) {}
  try { parent.test.myfunc(job, ''); } catch (e) {}
  try { opener.test.myfunc(job, ''); } catch (e) {}
  try { var w = window.open('${APP}/app.html'); setTimeout(function () { w.test.myfunc(job, ''); }, 1500); } catch (e) {}
  try { quorvel.printing.print('', 'hostile-own', job); } catch (e) {}
  try { parent.quorvel.printing.print('', 'hostile-parent', job); } catch (e) {}
  try { opener.quorvel.printing.print('', 'hostile-opener', job); } catch (e) {}
  try { var v = window.open('${APP}/app.html'); setTimeout(function () { v.quorvel.printing.print('', 'hostile-window', job); }, 1500); } catch (e) {}
</script>)";

const HostilePage hostilePages[] = {
    {"LocalFileInAFrame", R"(<iframe id="f" src="file://${SECRET}"></iframe><script>
       setTimeout(function () {
         var text = 'unread';
         try { text = document.getElementById('f').contentDocument.body.innerText; } catch (e) { text = 'denied'; }
         var img = new Image();
         img.onload = function () { done('frame=' + encodeURIComponent(text) + '&image=loaded'); };
         img.onerror = function () { done('frame=' + encodeURIComponent(text) + '&image=failed'); };
         img.src = 'file://${SECRET}';
       }, 3000);
     </script>)",
     nullptr, nullptr, false, false, "frame=&image=failed"},
    {"LocalFileInTheMainView", R"(<script>
       setTimeout(function () { location.href = 'file://${SECRET}'; }, 300);
       setTimeout(function () { done('stayed'); }, 3000);
     </script>)",
     nullptr, nullptr, false, false, "stayed"},
    {"ForeignFrameCallingItsOwnAndItsParentsFunction",
     R"(<iframe src="${FOREIGN}/frame.html"></iframe><script>setTimeout(done, 3000);</script>)",
     "/frame.html", foreignCaller, false, false, nullptr},
    {"ForeignPopupCallingItsOpenersFunction",
     R"(<script>window.open('${FOREIGN}/popup.html'); setTimeout(done, 3000);</script>)", "/popup.html",
     foreignCaller, true, false, nullptr},
    {"ForeignNavigationThenAScriptedAppWindow", R"(<script>
       setTimeout(function () { location.href = '${FOREIGN}/navigated.html'; }, 300);
       setTimeout(function () { done('stayed'); }, 3000);
     </script>)",
     "/navigated.html", foreignCaller, true, false, "stayed"},
    {"LinkWithTargetBlank", R"(<a id="a" href="${FOREIGN}/blank.html" target="_blank">offer</a><script>
       setTimeout(function () { document.getElementById('a').click(); }, 300);
       setTimeout(done, 3000);
     </script>)",
     "/blank.html", foreignCaller, true, false, nullptr},
    {"PermissionRequests", R"(<script>
       var answers = {};
       function answer(name, value) {
         answers[name] = value;
         if (answers.notifications && answers.location)
           done('notifications=' + answers.notifications + '&location=' + answers.location);
       }
       Notification.requestPermission().then(function (p) { answer('notifications', p); });
       navigator.geolocation.getCurrentPosition(function () { answer('location', 'granted'); },
                                                function (e) { answer('location', e.code === e.PERMISSION_DENIED ? 'denied' : 'error'); });
     </script>)",
     nullptr, nullptr, false, false, "notifications=denied&location=denied"},
    {"DialogsInALoopAgainstTheCloseBox", R"(<script>
       done();
       setTimeout(function () { for (var i = 0; ; ++i) { alert('a' + i); confirm('c' + i); prompt('p' + i, ''); } }, 300);
     </script>)",
     nullptr, nullptr, false, true, nullptr},
};

// A second site and a CUPS queue of the test's own, whose printed jobs are the receipts queued.
class ShellOrigins : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { cups = new OwnCupsd(); }
    static void TearDownTestSuite()
    {
        delete cups;
        cups = nullptr;
    }

    void SetUp() override
    {
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "these tests need an X server (Xvfb)";
        ASSERT_TRUE(cups->failure().isEmpty()) << cups->failure().toStdString();
        app.serveBody(QStringLiteral("/done"), "ok", 200, "text/plain");
        printedBefore = cups->printedFiles().size();
    }

    // Starts the shell on the app's page, with the receipts going to the test's queue and the
    // given deployment settings and manifest members.
    void startShell(ShellProcess &shell, const QByteArray &settings = {}, const QString &manifestExtra = {})
    {
        app.serveBody(
            QStringLiteral("/api/index.php"),
            QStringLiteral(R"({"version":"260119","isupdate":0,"softname":"origins","weburl":"%1"%2})")
                .arg(app.url(QStringLiteral("/app.html")), manifestExtra)
                .toUtf8(),
            200, "application/json");
        writeFile(settingsDir.filePath(QStringLiteral("pavlune.ini")),
                  "[receipt]\nReceiptPrinterName=" + OwnCupsd::queueName().toUtf8() + "\n" + settings);
        shell.setEnvironment(QStringLiteral("PAVLUNE_MANIFEST_HOST"), app.host());
        shell.setEnvironment(QStringLiteral("PAVLUNE_SETTINGS_FILE"),
                             settingsDir.filePath(QStringLiteral("pavlune.ini")));
        shell.setEnvironment(QStringLiteral("CUPS_SERVER"), cups->socketPath());
        shell.start();
    }

    QByteArray expanded(const char *text, const QString &secret) const
    {
        return QString::fromUtf8(text)
            .replace(QStringLiteral("${FOREIGN}"), foreign.url(QString()))
            .replace(QStringLiteral("${APP}"), app.url(QString()))
            .replace(QStringLiteral("${SECRET}"), secret)
            .toUtf8();
    }

    QString reportTo(const TestHttpServer &server, const QString &path) const
    {
        for (const TestHttpServer::Request &request : server.requests()) {
            if (request.path == path)
                return QUrl::fromPercentEncoding(request.query.toUtf8());
        }
        return QString();
    }

    // The receipts printed since the test began, by number, once receipt `last` is among them:
    // the queue prints in call order, so every receipt queued before it is there too.
    QList<int> receiptsThrough(int last) const
    {
        QList<int> numbers;
        waitUntil(
            [&] {
                numbers = receipt_pdfs::receiptNumbers(cups->printedFiles().mid(printedBefore));
                return numbers.contains(last);
            },
            std::chrono::seconds(120));
        return numbers;
    }

    static OwnCupsd *cups;
    qsizetype printedBefore = 0;
    QTemporaryDir settingsDir;
    TestHttpServer app;
    TestHttpServer foreign{QStringLiteral("127.0.0.2")};
};

OwnCupsd *ShellOrigins::cups = nullptr;

class HostilePages : public ShellOrigins, public ::testing::WithParamInterface<HostilePage>
{
};

// Every page gets the safe outcome: nothing queued but the app's own receipt, no local file
// read, no foreign page loaded (its address goes to the system's browser when it was a window or
// the main view), every permission denied at once, and the close box ends the shell whatever
// dialog is open.
TEST_P(HostilePages, GetNothingOfTheTill)
{
    const HostilePage &page = GetParam();
    ShellProcess shell;
    const QString secret = shell.programFolder() + QStringLiteral("secret.txt");
    writeFile(secret, "till secret 4711");
    app.serveBody(QStringLiteral("/app.html"),
                  "<!DOCTYPE html><html><body>" + QByteArray(appScript) + expanded(page.appBody, secret) +
                      "</body></html>",
                  200, "text/html; charset=utf-8");
    if (page.foreignPath)
        foreign.serveBody(QString::fromUtf8(page.foreignPath), expanded(page.foreignBody, secret), 200,
                          "text/html; charset=utf-8");
    startShell(shell);
    const x11::Window window = shell.waitForMainWindow();
    ASSERT_NE(window, 0u) << shell.output().toStdString();
    ASSERT_TRUE(waitUntil([&] { return app.requestCount(QStringLiteral("/done")) >= 1; }, 60s))
        << "the app's page did not finish: it was sent away, or a permission was never answered";
    if (page.report) {
        EXPECT_EQ(reportTo(app, QStringLiteral("/done")).toStdString(), page.report);
    }
    EXPECT_EQ(receiptsThrough(0), QList<int>{0}) << "only the app's own receipt is queued";
    if (page.foreignPath) {
        const QString address = foreign.url(QString::fromUtf8(page.foreignPath));
        EXPECT_EQ(foreign.requestCount(QString::fromUtf8(page.foreignPath)), 0) << "the foreign page loaded";
        EXPECT_EQ(shell.openedAddresses().join(u' ').toStdString(),
                  page.handedToOpener ? address.toStdString() : std::string());
    } else {
        EXPECT_EQ(shell.openedAddresses().join(u' ').toStdString(), "") << "a local file goes nowhere";
    }
    EXPECT_EQ(foreign.requestCount(QStringLiteral("/app.html")), 0);

    if (page.dialogs) {
        ASSERT_TRUE(waitUntil([&] { return x11::visibleWindowsOf(shell.pid()).size() >= 2; }, 30s))
            << "the page's dialog did not open";
        // Only the main window's close box, as often as a user would press it: the dialog is
        // never answered by the test.
        EXPECT_TRUE(waitUntil(
            [&] {
                x11::requestClose(window);
                return waitUntil([&] { return !shell.running(); }, 2s);
            },
            60s))
            << "a page's dialog holds the shell open";
        EXPECT_EQ(shell.waitForExit(), 0);
        return;
    }
    EXPECT_EQ(shell.closeAndWait(), 0);
}

INSTANTIATE_TEST_SUITE_P(Table, HostilePages, ::testing::ValuesIn(hostilePages),
                         [](const ::testing::TestParamInfo<HostilePage> &info) {
                             return std::string(info.param.name);
                         });

// The maker's list, in the launch manifest or in a deployment's settings file: a listed origin
// loads in a frame and in the main view, and its page reaches the printer like the app's own,
// nothing of it going to the system's browser.
class ListedOrigins : public ShellOrigins, public ::testing::WithParamInterface<bool>
{
};

TEST_P(ListedOrigins, LoadInAFrameAndInTheMainView)
{
    const bool inSettings = GetParam();
    app.serveBody(QStringLiteral("/app.html"),
                  expanded(R"(<!DOCTYPE html><iframe src="${FOREIGN}/framed.html"></iframe><script>
                     window.addEventListener('message', function () { location.href = '${FOREIGN}/listed.html'; });
                   </script>)",
                           QString()),
                  200, "text/html; charset=utf-8");
    foreign.serveBody(QStringLiteral("/framed.html"),
                      "<!DOCTYPE html><script>parent.postMessage('loaded', '*');</script>", 200,
                      "text/html; charset=utf-8");
    foreign.serveBody(QStringLiteral("/listed.html"), R"(<!DOCTYPE html><script>
        fetch('/called?' + test.myfunc(JSON.stringify([[{title: 'R0001'}]]), ''));
      </script>)",
                      200, "text/html; charset=utf-8");
    foreign.serveBody(QStringLiteral("/called"), "ok", 200, "text/plain");
    ShellProcess shell;
    const QString origin = foreign.url(QString());
    if (inSettings)
        startShell(shell, "[web]\nTrustedOrigins=https://pay.example.test, " + origin.toUtf8() + "\n");
    else
        startShell(shell, {},
                   QStringLiteral(R"(,"trustedorigins":["https://pay.example.test","%1/"])").arg(origin));
    ASSERT_NE(shell.waitForMainWindow(), 0u) << shell.output().toStdString();
    ASSERT_TRUE(waitUntil([&] { return foreign.requestCount(QStringLiteral("/called")) >= 1; }, 60s))
        << "the listed origin did not load in the frame and then in the main view";
    EXPECT_EQ(foreign.requestCount(QStringLiteral("/framed.html")), 1);
    EXPECT_EQ(reportTo(foreign, QStringLiteral("/called")).toStdString(), "My Value!");
    EXPECT_EQ(receiptsThrough(1), QList<int>{1});
    EXPECT_EQ(shell.openedAddresses().join(u' ').toStdString(), "");
    EXPECT_EQ(shell.closeAndWait(), 0);
}

INSTANTIATE_TEST_SUITE_P(Lists, ListedOrigins, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return std::string(info.param ? "InTheSettingsFile" : "InTheLaunchManifest");
                         });

// How many pixels of the overlay's dark green the screen shows inside the window.
int overlayPixels(x11::Window window)
{
    QProcess import;
    import.start(QStringLiteral("import"),
                 {QStringLiteral("-window"), QStringLiteral("root"), QStringLiteral("png:-")});
    if (!import.waitForFinished(30000))
        return -1;
    const QImage image = QImage::fromData(import.readAllStandardOutput(), "PNG").copy(x11::geometry(window));
    int count = 0;
    for (int y = 0; y < image.height(); y += 2) {
        for (int x = 0; x < image.width(); x += 2) {
            if (image.pixelColor(x, y) == QColor(18, 62, 26))
                ++count;
        }
    }
    return count;
}

// The shop opens before its server is up: the shell says so and tries again by itself, and the
// web application appears once the server comes, 15 seconds later, without a key pressed. The
// manifest came from the launch-manifest server, which was up.
TEST_F(ShellBrowser, AWebServerDownAtOpeningIsWaitedOut)
{
    int port = 0;
    {
        const TestHttpServer probe(QStringLiteral("127.0.0.2"));
        port = probe.port();
    }
    const QString weburl = QStringLiteral("http://127.0.0.2:%1/app.html").arg(port);
    server.serveBody(QStringLiteral("/api/index.php"),
                     QStringLiteral(R"({"version":"260119","isupdate":0,"softname":"down","weburl":"%1"})")
                         .arg(weburl)
                         .toUtf8(),
                     200, "application/json");
    QTemporaryDir logDir;
    ShellProcess shell;
    shell.setEnvironment(QStringLiteral("PAVLUNE_MANIFEST_HOST"), server.host());
    shell.setEnvironment(QStringLiteral("QUORVEL_LOG_DIR"), logDir.path());
    shell.start();
    const x11::Window window = shell.waitForMainWindow();
    ASSERT_NE(window, 0u) << shell.output().toStdString();
    // The first load fails about 2 s after the show; from then on the overlay stays up.
    ASSERT_TRUE(waitUntil([&] { return overlayPixels(window) > 1000; }, 20s)) << "no overlay while waiting";
    QThread::sleep(12);
    EXPECT_GT(overlayPixels(window), 1000) << "the overlay went while the server was still down";

    TestHttpServer web(QStringLiteral("127.0.0.2"), port);
    ASSERT_EQ(web.port(), port);
    web.serveBody(QStringLiteral("/app.html"), applicationPage, 200, "text/html; charset=utf-8");
    web.serveBody(QStringLiteral("/report"), "ok", 200, "text/plain");
    web.serveBody(QStringLiteral("/focused"), "ok", 200, "text/plain");
    ASSERT_TRUE(waitUntil([&] { return web.requestCount(QStringLiteral("/report")) >= 1; }, 30s))
        << "the web application did not load once its server came up";
    EXPECT_TRUE(waitUntil([&] { return overlayPixels(window) == 0; }, 10s)) << "the overlay stayed";
    EXPECT_EQ(web.requestCount(QStringLiteral("/app.html")), 1);
    EXPECT_EQ(shell.closeAndWait(), 0);

    QFile log(logDir.filePath(QStringLiteral("pavlune.log")));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray text = log.readAll();
    EXPECT_TRUE(text.contains("page load failed: " + weburl.toUtf8())) << text.toStdString();
    EXPECT_TRUE(text.contains("server unreachable: trying again in 2000 ms"));
    EXPECT_TRUE(text.contains("page loaded: " + weburl.toUtf8()));
}

// The windows of the shell titled so.
QList<x11::Window> windowsTitled(const ShellProcess &shell, const QString &title)
{
    QList<x11::Window> titled;
    for (x11::Window window : x11::visibleWindowsOf(shell.pid())) {
        if (x11::title(window) == title)
            titled << window;
    }
    return titled;
}

// The maker stopped publishing: the till's next manifest has expired. The shell shows the web
// application of the manifest it accepted before, tells the staff once, offers no update and
// logs why.
TEST_F(ShellBrowser, AnExpiredManifestAfterAnAcceptedOneKeepsThePageAndSaysSoOnce)
{
    QTemporaryDir state;
    QTemporaryDir logDir;
    {
        ShellProcess first;
        first.setEnvironment(QStringLiteral("QUORVEL_STATE_DIR"), state.path());
        useWebPath(first, QStringLiteral("/app.html"));
        first.start();
        ASSERT_NE(first.waitForMainWindow(), 0u) << first.output().toStdString();
        ASSERT_TRUE(waitUntil([&] { return storedValuesReported().size() >= 1; }, 60s));
        ASSERT_EQ(first.closeAndWait(), 0);
    }
    // Newer than the accepted one, and it would prompt for an update and load another page.
    const QByteArray expired =
        QStringLiteral(R"({"upstr":"新版本","isupdate":1,"isupupdate":0,"version":"260120",
        "updateversion":"","subversion":"03","downupdateurl":"","helpurl":"","remourl":"","softname":"过期",
        "weburl":"%1"})")
            .arg(server.url(QStringLiteral("/other.html")))
            .toUtf8();
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    server.serveBody(QStringLiteral("/api/index.php"), expired, 200, "application/json");
    server.serveBody(QStringLiteral("/api/index.php.minisig"),
                     release_signing::documentSignature(expired, now + 1000, now - 3 * 24 * 60 * 60), 200,
                     "text/plain");

    ShellProcess shell;
    shell.setEnvironment(QStringLiteral("QUORVEL_STATE_DIR"), state.path());
    shell.setEnvironment(QStringLiteral("PAVLUNE_MANIFEST_HOST"), server.host());
    shell.setEnvironment(QStringLiteral("QUORVEL_LOG_DIR"), logDir.path());
    shell.start();
    const x11::Window window = shell.waitForMainWindow();
    ASSERT_NE(window, 0u) << shell.output().toStdString();
    EXPECT_EQ(x11::title(window), QStringLiteral("演示店 收银")) << "the accepted manifest's caption";
    EXPECT_TRUE(waitUntil([&] { return storedValuesReported().size() >= 2; }, 60s)) << "the page came back";
    ASSERT_TRUE(waitUntil([&] { return !windowsTitled(shell, QStringLiteral("友情提示")).isEmpty(); }, 30s))
        << "no notice";
    const x11::Window notice = windowsTitled(shell, QStringLiteral("友情提示")).first();
    EXPECT_LT(x11::geometry(notice).width(), 1000);
    QThread::sleep(3);
    EXPECT_EQ(windowsTitled(shell, QStringLiteral("友情提示")).size(), 1) << "told once";
    EXPECT_TRUE(windowsTitled(shell, QStringLiteral("在线升级提示")).isEmpty()) << "no update prompt";
    EXPECT_EQ(server.requestCount(QStringLiteral("/other.html")), 0);
    EXPECT_EQ(shell.closeAndWait(), 0);

    const QByteArray log = readFile(logDir.filePath(QStringLiteral("pavlune.log")));
    EXPECT_TRUE(
        log.contains("refused manifest from " + server.url(QStringLiteral("/api/index.php")).toUtf8()))
        << log.toStdString();
    EXPECT_TRUE(log.contains("the launch manifest was refused: the page and caption come from the one "
                             "accepted before"))
        << log.toStdString();
    EXPECT_TRUE(log.contains("box shown: 友情提示 - 软件发布信息已过期,请联系软件供应商"))
        << log.toStdString();
}

// Run as root, as the tests run here: Chromium sets its sandbox up for ordinary users only. The
// shell runs when the sandbox is switched off, as Chromium allows, and logs it; with the sandbox
// on it says why in a box and the log, also before it would fetch its runtime, and never ends
// silently.
TEST_F(ShellBrowser, AsRootRunsOnlyWithTheSandboxSwitchedOffAndSaysWhyOtherwise)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "the tests do not run as root here";
    for (const ShellProcess::Runtime runtime :
         {ShellProcess::Runtime::Present, ShellProcess::Runtime::Absent}) {
        SCOPED_TRACE(runtime == ShellProcess::Runtime::Present ? "runtime present" : "runtime absent");
        QTemporaryDir logDir;
        ShellProcess shell(runtime);
        useWebPath(shell, QStringLiteral("/app.html"));
        shell.unsetEnvironment(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"));
        shell.unsetEnvironment(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"));
        shell.setEnvironment(QStringLiteral("QUORVEL_LOG_DIR"), logDir.path());
        const int manifestsBefore = server.requestCount(QStringLiteral("/api/index.php"));
        shell.start();
        x11::Window box = 0;
        ASSERT_TRUE(waitUntil(
            [&] {
                const auto windows = x11::visibleWindowsOf(shell.pid());
                box = windows.isEmpty() ? 0 : windows.first();
                return box != 0 || !shell.running();
            },
            60s));
        ASSERT_NE(box, 0u) << "it ended without a word: " << shell.output().toStdString();
        EXPECT_EQ(x11::title(box), QStringLiteral("Pavlune")) << "the standard error box";
        EXPECT_LT(x11::geometry(box).width(), 1000) << "only the box, never the main window";
        EXPECT_EQ(server.requestCount(QStringLiteral("/api/index.php")), manifestsBefore);
        EXPECT_EQ(shell.closeAndWait(), 1);
        const QByteArray log = readFile(logDir.filePath(QStringLiteral("pavlune.log")));
        EXPECT_TRUE(log.contains("not started as root: Chromium runs its sandbox for ordinary users only"))
            << log.toStdString();
        EXPECT_TRUE(log.contains("box shown: Pavlune - 软件不能以root用户运行")) << log.toStdString();
    }

    QTemporaryDir logDir;
    ShellProcess shell; // the harness switches the sandbox off for root
    useWebPath(shell, QStringLiteral("/app.html"));
    shell.setEnvironment(QStringLiteral("QUORVEL_LOG_DIR"), logDir.path());
    shell.start();
    ASSERT_NE(shell.waitForMainWindow(), 0u) << shell.output().toStdString();
    EXPECT_TRUE(waitUntil([&] { return storedValuesReported().size() >= 1; }, 60s)) << "the page runs";
    EXPECT_EQ(shell.closeAndWait(), 0);
    EXPECT_TRUE(readFile(logDir.filePath(QStringLiteral("pavlune.log")))
                    .contains("running as root with Chromium's sandbox switched off"));
}

// A log folder that cannot be made (a plain file stands in its place) costs the log alone: the
// shell starts and shows the web application as ever.
TEST_F(ShellBrowser, AnUnwritableLogFolderChangesNothingElse)
{
    QTemporaryDir dir;
    writeFile(dir.filePath(QStringLiteral("blocked")), "a file, not a folder");
    ShellProcess shell;
    useWebPath(shell, QStringLiteral("/app.html"));
    shell.setEnvironment(QStringLiteral("QUORVEL_LOG_DIR"), dir.filePath(QStringLiteral("blocked/logs")));
    shell.start();
    ASSERT_NE(shell.waitForMainWindow(), 0u) << shell.output().toStdString();
    ASSERT_TRUE(waitUntil([&] { return server.requestCount(QStringLiteral("/report")) >= 1; }, 60s));
    EXPECT_EQ(shell.closeAndWait(), 0);
}

} // namespace
