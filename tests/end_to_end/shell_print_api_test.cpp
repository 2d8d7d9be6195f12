// The page's print API in the real shell: a page that prints on named thermal printers (simulated
// ESC/POS printers on 127.0.0.1) through quorvel.printing and reads every job's outcome, and a
// shell killed with jobs waiting, whose next run lists them as interrupted and prints none.
#include "demo/escpos_simulator.h"
#include "support/shell_process.h"
#include "support/test_files.h"
#include "support/test_http_server.h"
#include "support/wait_until.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>
#include <atomic>
#include <gtest/gtest.h>
#include <signal.h>

using namespace std::chrono_literals;

namespace
{

// The page reports with report(name, value): its JSON in the query of /report/<name>.
const char *const pageHead = R"(<!DOCTYPE html><html><head><meta charset="utf-8"></head><body><script>
  function report(name, value) { return fetch('/report/' + name + '?' + encodeURIComponent(JSON.stringify(value))); }
  var rows = [[{title: '宫保鸡丁', isbold: 1}], [{title: '米饭'}, {title: '2'}, {title: '4.00'}]];
)";

// The texts of a JSON array joined by "|", for messages a person can read.
QString joined(const QJsonValue &array)
{
    // A value that is not a string adds an empty text, and a value that is not an array gives an
    // empty string.
    QStringList texts;
    for (const QJsonValue &value : array.toArray())
        texts << value.toString();
    return texts.join(u'|');
}

// SetUp starts two working simulated printers, kitchen and bar, and serves the manifest. Each test
// then starts its own third printer, writes the settings file with that printer's port, serves
// /pos.html and only then starts the shell.
class ShellPrintApi : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "these tests need an X server (Xvfb)";
        // The assertion inside the loop stops SetUp at the first simulator that fails to start, so
        // bar is not started if kitchen fails.
        for (EscposSimulator *printer : {&kitchen, &bar}) {
            ASSERT_TRUE(printer->start()) << printer->errorText().toStdString();
        }
        // The manifest's weburl points the shell at /pos.html on this same server. Each test
        // serves that page itself.
        server.serveBody(QStringLiteral("/api/index.php"),
                         QStringLiteral(R"({"version":"260119","isupdate":0,"softname":"api","weburl":"%1"})")
                             .arg(server.url(QStringLiteral("/pos.html")))
                             .toUtf8(),
                         200, "application/json");
    }

    // The printers are written as a settings array of size 3. The %1, %2 and %3 placeholders take
    // the kitchen, bar and slowPort ports in that order. The third printer, named 慢, is whichever
    // simulator the test passes.
    void writeSettings(quint16 slowPort)
    {
        writeFile(settingsDir.filePath(QStringLiteral("pavlune.ini")),
                  QStringLiteral("[printers]\nsize=3\n"
                                 "1\\name=厨房\n1\\connection=tcp\n1\\address=127.0.0.1:%1\n"
                                 "2\\name=吧台\n2\\connection=tcp\n2\\address=127.0.0.1:%2\n"
                                 "3\\name=慢\n3\\connection=tcp\n3\\address=127.0.0.1:%3\n")
                      .arg(kitchen.port())
                      .arg(bar.port())
                      .arg(slowPort)
                      .toUtf8());
    }

    void startShell(ShellProcess &shell)
    {
        shell.setEnvironment(QStringLiteral("PAVLUNE_MANIFEST_HOST"), server.host());
        shell.setEnvironment(QStringLiteral("PAVLUNE_SETTINGS_FILE"),
                             settingsDir.filePath(QStringLiteral("pavlune.ini")));
        // There is one state directory per fixture, so every shell a test starts shares it. The
        // second test relies on this to see jobs left over from the killed run.
        shell.setEnvironment(QStringLiteral("QUORVEL_STATE_DIR"), stateDir.path());
        shell.start();
        // A zero answer means no main window appeared, and the failure shows what the shell
        // printed.
        ASSERT_NE(shell.waitForMainWindow(), 0u) << shell.output().toStdString();
    }

    // The query is percent-decoded and wrapped in brackets, so any JSON the page sent parses as
    // the first element of an array, even a bare string or number. If the query does not parse, or
    // there are fewer than nth+1 matching reports, the result is Undefined.
    QJsonValue reported(const QString &name, int nth = 0) const
    {
        int seen = 0;
        for (const TestHttpServer::Request &request : server.requests()) {
            // Because of the &&, seen only counts requests whose path matches. With nth=1, the
            // second /report/<name> request is returned.
            if (request.path == QStringLiteral("/report/") + name && seen++ == nth)
                return QJsonDocument::fromJson(
                           "[" + QUrl::fromPercentEncoding(request.query.toUtf8()).toUtf8() + "]")
                    .array()
                    .at(0);
        }
        return QJsonValue(QJsonValue::Undefined);
    }

    bool waitForReport(const QString &name, int count = 1)
    {
        // Counting requests is enough here, because the request arrives whether or not its JSON is
        // read later.
        return waitUntil([&] { return server.requestCount(QStringLiteral("/report/") + name) >= count; },
                         90s);
    }

    EscposSimulator kitchen{{}};
    EscposSimulator bar{{}};
    QTemporaryDir settingsDir;
    QTemporaryDir stateDir;
    TestHttpServer server;
};

// The page makes six prints in order: k-1, b-1 with its rows sent as JSON text, k-2, k-1 again,
// s-1 on the printer with its cover open, and x-1 on a printer that is not configured. Next come
// two calls that must throw. It then awaits the outcome of four keys and prints k-1 once more.
// Waiting and printing states are both reported as 'taken'.
TEST_F(ShellPrintApi, APageLearnsEveryJobsOutcomeAndAKeyPrintsOnce)
{
    EscposSimulator broken{{}};
    ASSERT_TRUE(broken.start());
    // With the cover open, the job on 慢 ends as failed:cover-open, as checked further down.
    broken.setCoverOpen(true);
    writeSettings(broken.port());
    // The report path is served so that the page's fetch completes.
    server.serveBody(QStringLiteral("/report/outcomes"), "ok", 200, "text/plain");
    server.serveBody(QStringLiteral("/pos.html"), QByteArray(pageHead) + R"(
  (async function () {
    var printing = quorvel.printing;
    var printers = (await printing.printers()).map(function (p) { return p.name; });
    var taken = [];
    taken.push(await printing.print('厨房', 'k-1', rows));
    taken.push(await printing.print('吧台', 'b-1', JSON.stringify(rows)));
    taken.push(await printing.print('厨房', 'k-2', rows));
    taken.push(await printing.print('厨房', 'k-1', rows));
    taken.push(await printing.print('慢', 's-1', rows));
    taken.push(await printing.print('没有', 'x-1', rows));
    var errors = [];
    try { await printing.print('厨房', '', rows); } catch (e) { errors.push(e.code); }
    try { await printing.print('厨房', 'bad-doc', '{"not": "rows"}'); } catch (e) { errors.push(e.code); }
    var ends = [];
    for (var key of ['k-1', 'b-1', 'k-2', 's-1'])
      ends.push(await printing.outcome(key));
    var again = await printing.print('厨房', 'k-1', rows);
    await report('outcomes', {printers: printers, taken: taken.map(function (j) {
                                return j.state === 'waiting' || j.state === 'printing' ? 'taken' : j.state + ':' + (j.reason || ''); }),
                              errors: errors, ends: ends.map(function (j) { return j.key + ':' + j.state + ':' + (j.reason || ''); }),
                              again: again.state, typeofTest: typeof test.myfunc});
  })().catch(function (e) { report('outcomes', {error: String(e)}); });
</script></body></html>)",
                     200, "text/html; charset=utf-8");
    ShellProcess shell;
    startShell(shell);
    ASSERT_TRUE(waitForReport(QStringLiteral("outcomes"))) << shell.output().toStdString();
    const QJsonObject outcomes = reported(QStringLiteral("outcomes")).toObject();
    // The expected text starts with an empty entry ahead of the three names in the settings file.
    EXPECT_EQ(joined(outcomes.value(QStringLiteral("printers"))), QStringLiteral("|厨房|吧台|慢"))
        << QJsonDocument(outcomes).toJson().toStdString();
    const QStringList taken = joined(outcomes.value(QStringLiteral("taken"))).split(u'|');
    // This is a fatal check, so the indexes 3 to 5 used below are in range.
    ASSERT_EQ(taken.size(), 6);
    EXPECT_EQ(taken.mid(0, 3), QStringList(3, QStringLiteral("taken")));
    // The repeated k-1 may already have printed by the time it is asked for, so either answer
    // passes.
    EXPECT_TRUE(taken[3] == QStringLiteral("taken") || taken[3] == QStringLiteral("printed:"))
        << "the repeated key answers with its first job: " << taken[3].toStdString();
    EXPECT_EQ(taken[4], QStringLiteral("taken"));
    // An unconfigured printer comes back as a failed job. An empty key or a document that is not
    // rows throws, with the codes checked next.
    EXPECT_EQ(taken[5], QStringLiteral("failed:unknown-printer"));
    EXPECT_EQ(joined(outcomes.value(QStringLiteral("errors"))),
              QStringLiteral("invalid-key|invalid-document"));
    EXPECT_EQ(joined(outcomes.value(QStringLiteral("ends"))),
              QStringLiteral("k-1:printed:|b-1:printed:|k-2:printed:|s-1:failed:cover-open"));
    // Asking for k-1 a third time, after it has printed, gives back the printed job.
    EXPECT_EQ(outcomes.value(QStringLiteral("again")).toString(), QStringLiteral("printed"));
    // The older bridge, test.myfunc, is still present next to quorvel.printing.
    EXPECT_EQ(outcomes.value(QStringLiteral("typeofTest")).toString(), QStringLiteral("function"));
    // Two receipts in the kitchen show that the repeated k-1 calls were not printed again.
    EXPECT_EQ(kitchen.printedCount(), 2) << "k-1 printed once, k-2 once";
    EXPECT_EQ(bar.printedCount(), 1);
    EXPECT_EQ(broken.printedCount(), 0);
    EXPECT_EQ(shell.closeAndWait(), 0);
}

TEST_F(ShellPrintApi, AShellKilledWithJobsWaitingListsThemAsInterruptedAndPrintsNoneAgain)
{
    constexpr int jobCount = 20;
    EscposSimulator stuck{{}};
    ASSERT_TRUE(stuck.start());
    // With nothing read, every one of the twenty jobs stays queued while the first shell runs.
    stuck.setReadLimit(0); // takes the connection and reads nothing: every job waits
    writeSettings(stuck.port());
    server.serveBody(QStringLiteral("/report/taken"), "ok", 200, "text/plain");
    server.serveBody(QStringLiteral("/report/listed"), "ok", 200, "text/plain");
    // The first load queues the jobs. Every later load only lists them and retries one key.
    std::atomic<int> loads{0};
    server.serveGenerated(
        QStringLiteral("/pos.html"),
        [&loads, jobCount] {
            // Only the first call sees zero, because the counter increments on every call.
            if (loads++ == 0)
                return QByteArray(pageHead) + QStringLiteral(R"(
  (async function () {
    var states = [];
    for (var i = 0; i < %1; ++i)
      states.push((await quorvel.printing.print('慢', 'order-' + i, rows)).state);
    await report('taken', states);
  })();
</script></body></html>)")
                                                  .arg(jobCount)
                                                  .toUtf8();
            // Later loads read unfinished() and then print order-3 again under the same key.
            return QByteArray(pageHead) + R"(
  (async function () {
    var listed = await quorvel.printing.unfinished();
    var again = await quorvel.printing.print('慢', 'order-3', rows);
    await report('listed', {jobs: listed.map(function (j) { return j.key + ':' + j.state + ':' + j.reason + ':' + j.earlierRun; }),
                            again: again.state + ':' + again.reason});
  })();
</script></body></html>)";
        },
        "text/html; charset=utf-8");
    {
        ShellProcess first;
        startShell(first);
        ASSERT_TRUE(waitForReport(QStringLiteral("taken"))) << first.output().toStdString();
        EXPECT_EQ(reported(QStringLiteral("taken")).toArray().size(), jobCount);
        // SIGKILL gives the shell no chance to finish or record its waiting jobs, so they remain
        // in the state directory.
        ASSERT_EQ(::kill(static_cast<pid_t>(first.pid()), SIGKILL), 0);
        // The first shell is gone before the second one opens the same state directory.
        first.waitForExit();
    }
    stuck.setReadLimit(-1); // the printer works again: nothing may reach it by itself
    ShellProcess second;
    startShell(second);
    ASSERT_TRUE(waitForReport(QStringLiteral("listed"))) << second.output().toStdString();
    const QJsonObject listed = reported(QStringLiteral("listed")).toObject();
    QJsonArray expected;
    // Every key from order-0 to order-19 is expected, in order, as failed, interrupted and from an
    // earlier run.
    for (int i = 0; i < jobCount; ++i)
        expected.append(QStringLiteral("order-%1:failed:interrupted:true").arg(i));
    // Comparing the joined text checks the order of the jobs as well as their set.
    EXPECT_EQ(joined(listed.value(QStringLiteral("jobs"))), joined(expected));
    // Retrying a key that was interrupted gives back the old failure rather than a new job.
    EXPECT_EQ(listed.value(QStringLiteral("again")).toString(), QStringLiteral("failed:interrupted"))
        << "an interrupted key is never printed again by itself";
    // The one-second wait gives any print that starts by itself time to reach the simulator before
    // it is counted.
    QThread::msleep(1000);
    EXPECT_EQ(stuck.printedCount(), 0);
    EXPECT_EQ(second.closeAndWait(), 0);
}

} // namespace
