// A receipt from the page to the printer: the real shell, a page that calls test.myfunc, and
// the "Receipt-PDF" CUPS queue chosen in the settings file.
#include "support/own_cupsd.h"
#include "support/receipt_pdfs.h"
#include "support/shell_process.h"
#include "support/test_files.h"
#include "support/test_http_server.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>
#include <atomic>
#include <gtest/gtest.h>
#include <signal.h>

using namespace std::chrono_literals;

namespace
{

const QByteArray shortReceipt = R"([[{"title":"FIRST","iscenter":1,"isbold":1,"size":14}]])";
const QByteArray longReceipt =
    R"([[{"title":"SECOND"}],[{"title":"Fried rice<br>no onion"},{"title":"1"},{"title":"18.00"}],[{"title":"","isline":1}]])";

QByteArray pageCalling(const QByteArray &first, const QByteArray &second)
{
    // The documents travel as JSON string literals of the page's script.
    const auto literal = [](const QByteArray &text) {
        return QByteArray("'") + text.toPercentEncoding() + QByteArray("'");
    };
    return QByteArray(R"(<!DOCTYPE html><html><head><meta charset="utf-8"></head><body><script>
  var answers = [];
  if (typeof test !== 'undefined') {
    answers.push(test.myfunc(decodeURIComponent()") +
           literal(first) + R"(), 'receipt'));
    answers.push(test.myfunc(decodeURIComponent()" +
           literal(second) + R"()));
  }
  fetch('/done?answers=' + encodeURIComponent(answers.join('|')));
</script></body></html>)";
}

// What the page reported to /done on the server: the answers of its test.myfunc calls.
QString answersTo(const TestHttpServer &server)
{
    QString answers;
    for (const TestHttpServer::Request &request : server.requests()) {
        if (request.path == QLatin1String("/done"))
            answers =
                QUrl::fromPercentEncoding(request.query.toUtf8()).mid(QStringLiteral("answers=").size());
    }
    return answers;
}

// The number of text runs cups-pdf kept on the first page (it keeps their places, not their letters).
int wordsOn(const QString &pdf)
{
    QProcess bbox;
    bbox.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), QStringLiteral("-l"),
                                             QStringLiteral("1"), pdf, QStringLiteral("-")});
    if (!bbox.waitForFinished(60000) || bbox.exitCode() != 0)
        return -1;
    const QString html = QString::fromUtf8(bbox.readAllStandardOutput());
    if (!html.contains(QStringLiteral("</doc>")))
        return -1;
    return static_cast<int>(html.count(QStringLiteral("<word ")));
}

class ShellPrinting : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "these tests need an X server (Xvfb)";
        QProcess lpstat;
        lpstat.start(QStringLiteral("lpstat"), {QStringLiteral("-p"), QStringLiteral("Receipt-PDF")});
        ASSERT_TRUE(lpstat.waitForFinished(30000) && lpstat.exitCode() == 0)
            << "the CUPS queue Receipt-PDF is missing: scripts/test starts CUPS and creates it";
        writeFile(settingsDir.filePath(QStringLiteral("pavlune.ini")),
                  "[receipt]\nReceiptPrinterName=Receipt-PDF\n");
        server.serveBody(QStringLiteral("/done"), "ok", 200, "text/plain");
        // Jobs of earlier tests still on their way would look like ours.
        ASSERT_TRUE(receipt_pdfs::waitForIdleQueue()) << "the Receipt-PDF queue does not drain";
        // PDF file times may keep whole seconds: a second's wait keeps the PDFs of earlier tests
        // before the time each test takes as its start.
        QThread::msleep(1100);
    }

    void startShell(ShellProcess &shell, const QString &weburl)
    {
        server.serveBody(
            QStringLiteral("/api/index.php"),
            QStringLiteral(R"({"version":"260119","isupdate":0,"softname":"print","weburl":"%1"})")
                .arg(weburl)
                .toUtf8(),
            200, "application/json");
        shell.setEnvironment(QStringLiteral("PAVLUNE_MANIFEST_HOST"), server.host());
        shell.setEnvironment(QStringLiteral("PAVLUNE_SETTINGS_FILE"),
                             settingsDir.filePath(QStringLiteral("pavlune.ini")));
        shell.start();
        ASSERT_NE(shell.waitForMainWindow(), 0u) << shell.output().toStdString();
    }

    QTemporaryDir settingsDir;
    TestHttpServer server;
};

TEST_F(ShellPrinting, TwoCallsGiveTwoReceiptsInCallOrder)
{
    server.serveBody(QStringLiteral("/pos.html"), pageCalling(shortReceipt, longReceipt), 200,
                     "text/html; charset=utf-8");
    const QDateTime since = QDateTime::currentDateTime();
    ShellProcess shell;
    startShell(shell, server.url(QStringLiteral("/pos.html")));
    ASSERT_TRUE(waitUntil([&] { return server.requestCount(QStringLiteral("/done")) >= 1; }, 60s));
    EXPECT_EQ(answersTo(server), QStringLiteral("My Value!|My Value!")) << "the page gets its answer at once";

    ASSERT_TRUE(waitUntil([&] { return receipt_pdfs::since(since).size() >= 2; }, 120s))
        << "no two receipt PDFs in " << receipt_pdfs::folder().toStdString();
    const QFileInfoList pdfs = receipt_pdfs::since(since);
    int first = -1;
    int second = -1;
    ASSERT_TRUE(waitUntil(
        [&] {
            first = wordsOn(pdfs.at(0).filePath());
            second = wordsOn(pdfs.at(1).filePath());
            return first > 0 && second > 0;
        },
        60s));
    EXPECT_LT(first, second) << "the one-line receipt was called first and prints first";
    EXPECT_EQ(shell.closeAndWait(), 0);
}

TEST_F(ShellPrinting, APageOfAnotherOriginIsLeftToTheSystemsBrowserAndPrintsNothing)
{
    // The web application sends the browser elsewhere: the shell stays on the shop's page and
    // hands the address to the user's own browser, so that page's calls never reach the printer.
    TestHttpServer elsewhere(QStringLiteral("127.0.0.2"));
    elsewhere.serveBody(QStringLiteral("/other.html"), pageCalling(shortReceipt, longReceipt), 200,
                        "text/html; charset=utf-8");
    server.serveBody(
        QStringLiteral("/pos.html"),
        QStringLiteral("<!DOCTYPE html><script>setTimeout(function () { location.href = '%1'; }, 300);"
                       "</script>")
            .arg(elsewhere.url(QStringLiteral("/other.html")))
            .toUtf8(),
        200, "text/html; charset=utf-8");
    const QDateTime since = QDateTime::currentDateTime();
    ShellProcess shell;
    startShell(shell, server.url(QStringLiteral("/pos.html")));
    ASSERT_TRUE(waitUntil(
        [&] { return shell.openedAddresses().contains(elsewhere.url(QStringLiteral("/other.html"))); }, 60s))
        << shell.openedAddresses().join(u' ').toStdString();
    EXPECT_EQ(elsewhere.requestCount(QStringLiteral("/other.html")), 0)
        << "the foreign page loaded in the shell";
    // The shop's page printed within seconds in the test above; give the foreign page as long.
    EXPECT_FALSE(waitUntil([&] { return !receipt_pdfs::since(since).isEmpty(); }, 8s))
        << "a foreign page printed";
    EXPECT_EQ(shell.closeAndWait(), 0);
}

// Starts the real shell on the page /pos.html of server, printing to cups' queue through a
// settings file in settingsDir, with any more environment the test names.
void startPrintingShell(ShellProcess &shell, TestHttpServer &server, const OwnCupsd &cups,
                        const QTemporaryDir &settingsDir,
                        const QList<std::pair<QString, QString>> &environment = {})
{
    server.serveBody(QStringLiteral("/api/index.php"),
                     QStringLiteral(R"({"version":"260119","isupdate":0,"softname":"print","weburl":"%1"})")
                         .arg(server.url(QStringLiteral("/pos.html")))
                         .toUtf8(),
                     200, "application/json");
    const QString settings = settingsDir.filePath(QStringLiteral("pavlune.ini"));
    writeFile(settings,
              QStringLiteral("[receipt]\nReceiptPrinterName=%1\n").arg(OwnCupsd::queueName()).toUtf8());
    shell.setEnvironment(QStringLiteral("PAVLUNE_MANIFEST_HOST"), server.host());
    shell.setEnvironment(QStringLiteral("PAVLUNE_SETTINGS_FILE"), settings);
    shell.setEnvironment(QStringLiteral("CUPS_SERVER"), cups.socketPath());
    for (const auto &[name, value] : environment)
        shell.setEnvironment(name, value);
    shell.start();
}

// Many receipts at once through a queue that holds three jobs: CUPS refuses most of them at
// first, and every one must still come out, in call order, while the page never waits.
TEST(ShellPrintQueue, ManyCallsThroughAQueueThatKeepsFillingAllPrintInCallOrder)
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "these tests need an X server (Xvfb)";
    OwnCupsd cups({.maxJobs = 3, .backendDelayMs = 50});
    ASSERT_TRUE(cups.failure().isEmpty()) << cups.failure().toStdString();
    constexpr int callCount = 40;
    TestHttpServer server;
    server.serveBody(QStringLiteral("/done"), "ok", 200, "text/plain");
    server.serveBody(QStringLiteral("/pos.html"),
                     QStringLiteral(R"(<!DOCTYPE html><html><body><script>
  var answers = [];
  for (var i = 0; i < %1; ++i) {
    var number = ('000' + i).slice(-4);
    answers.push(test.myfunc(JSON.stringify([[{title: 'R' + number, isbold: 1}],
      [{title: 'Fried rice'}, {title: '1'}, {title: '18.00'}], [{title: '', isline: 1}]]), ''));
  }
  fetch('/done?answers=' + encodeURIComponent(answers.join('|')));
</script></body></html>)")
                         .arg(callCount)
                         .toUtf8(),
                     200, "text/html; charset=utf-8");
    QTemporaryDir settingsDir;
    ShellProcess shell;
    startPrintingShell(shell, server, cups, settingsDir);
    ASSERT_NE(shell.waitForMainWindow(), 0u) << shell.output().toStdString();
    ASSERT_TRUE(waitUntil([&] { return server.requestCount(QStringLiteral("/done")) >= 1; }, 60s));
    const qsizetype printedWhenThePageWasDone = cups.printedFiles().size();
    EXPECT_LT(printedWhenThePageWasDone, callCount) << "the page's calls waited for the printer";
    EXPECT_EQ(answersTo(server), QStringList(callCount, QStringLiteral("My Value!")).join(QLatin1Char('|')));

    ASSERT_TRUE(waitUntil([&] { return cups.printedFiles().size() >= callCount; }, 180s))
        << cups.printedFiles().size() << " of " << callCount << " receipts printed";
    QList<int> inCallOrder;
    for (int i = 0; i < callCount; ++i)
        inCallOrder << i;
    EXPECT_EQ(receipt_pdfs::receiptNumbers(cups.printedFiles()), inCallOrder);
    EXPECT_EQ(shell.closeAndWait(), 0);
}

QByteArray pagePrintingReceipts(int first, int count)
{
    return QStringLiteral(R"(<!DOCTYPE html><html><body><script>
  var answers = [];
  for (var i = %1; i < %2; ++i) {
    var number = ('000' + i).slice(-4);
    answers.push(test.myfunc(JSON.stringify([[{title: 'R' + number, isbold: 1}],
      [{title: 'Fried rice'}, {title: '1'}, {title: '18.00'}], [{title: '', isline: 1}]]), ''));
  }
  fetch('/done?answers=' + encodeURIComponent(answers.join('|')));
</script></body></html>)")
        .arg(first)
        .arg(first + count)
        .toUtf8();
}

QByteArray readLog(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The page's renderer process dies (killed by its id, as the system's memory killer would) while
// receipts still wait for a printer that takes three jobs at a time: the page comes back without
// a key pressed, prints again, and every receipt, those waiting included, comes out in call order.
TEST(ShellPrintQueue, AKilledRendererComesBackAndTheWaitingReceiptsStillPrint)
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "these tests need an X server (Xvfb)";
    OwnCupsd cups({.maxJobs = 3, .backendDelayMs = 300});
    ASSERT_TRUE(cups.failure().isEmpty()) << cups.failure().toStdString();
    constexpr int firstCount = 12;
    TestHttpServer server;
    server.serveBody(QStringLiteral("/done"), "ok", 200, "text/plain");
    // The first load prints receipts 0 to 11, the page loaded again after the death prints 12.
    std::atomic<int> loads{0};
    server.serveGenerated(
        QStringLiteral("/pos.html"),
        [&loads] {
            return loads++ == 0 ? pagePrintingReceipts(0, firstCount) : pagePrintingReceipts(firstCount, 1);
        },
        "text/html; charset=utf-8");
    QTemporaryDir settingsDir;
    QTemporaryDir logDir;
    ShellProcess shell;
    startPrintingShell(shell, server, cups, settingsDir,
                       {{QStringLiteral("QUORVEL_LOG_DIR"), logDir.path()}});
    ASSERT_NE(shell.waitForMainWindow(), 0u) << shell.output().toStdString();
    ASSERT_TRUE(waitUntil([&] { return server.requestCount(QStringLiteral("/done")) >= 1; }, 60s));

    const QList<qint64> renderers = shell.rendererPids();
    ASSERT_FALSE(renderers.isEmpty()) << shell.descendantCommandLines().join(u'\n').toStdString();
    for (qint64 renderer : renderers)
        ASSERT_EQ(::kill(static_cast<pid_t>(renderer), SIGKILL), 0);
    EXPECT_LT(cups.printedFiles().size(), firstCount) << "no receipt was waiting when the renderer died";

    ASSERT_TRUE(waitUntil([&] { return server.requestCount(QStringLiteral("/done")) >= 2; }, 60s))
        << "the page did not come back; /pos.html asked " << loads.load() << " times";
    EXPECT_EQ(loads.load(), 2);
    EXPECT_EQ(answersTo(server), QStringLiteral("My Value!")) << "the page came back without its bridge";
    ASSERT_TRUE(waitUntil([&] { return cups.printedFiles().size() >= firstCount + 1; }, 180s))
        << cups.printedFiles().size() << " of " << firstCount + 1 << " receipts printed";
    QList<int> inCallOrder;
    for (int i = 0; i <= firstCount; ++i)
        inCallOrder << i;
    EXPECT_EQ(receipt_pdfs::receiptNumbers(cups.printedFiles()), inCallOrder);
    for (qint64 renderer : shell.rendererPids())
        EXPECT_FALSE(renderers.contains(renderer));
    EXPECT_EQ(shell.closeAndWait(), 0);

    // The log tells the story: the death, the new load, and each receipt by place and spooler job.
    const QByteArray log = readLog(logDir.filePath(QStringLiteral("pavlune.log")));
    EXPECT_TRUE(log.contains("quorvel.start: start pavlune version 1.0.26.119")) << log.toStdString();
    EXPECT_TRUE(log.contains("quorvel.fetch: fetch " + server.url(QStringLiteral("/api/index.php")).toUtf8() +
                             "?s=Update&a=index_json status 200"));
    EXPECT_TRUE(log.contains("renderer process was killed"));
    EXPECT_TRUE(log.contains("quorvel.browser: loading the page again"));
    EXPECT_TRUE(log.contains("receipt 13 printed on " + OwnCupsd::queueName().toUtf8() + " as spooler job"));
    EXPECT_FALSE(log.contains("Fried rice")) << "a receipt's contents went into the log";
}

} // namespace
