#include "updater_fixture.h"

#include "layers/ui/flat_button.h"
#include "support/test_files.h"
#include "update/download_run.h"
#include "update/update_list_view.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>

namespace
{

QByteArray body(char fill, int size)
{
    return QByteArray(size, fill);
}

TEST_F(UpdaterFixture, ARunWithAFailedFileSaysSoKeepsTheRowAndStillStartsTheShell)
{
    const QByteArray a = body('a', 3000), c = body('c', 5000);
    m_server.serveBody(QStringLiteral("/static/files/a.txt"), a);
    m_server.serveStatus(QStringLiteral("/static/files/b.txt"), 404);
    m_server.serveBody(QStringLiteral("/static/files/c.txt"), c);
    writeFile(QStringLiteral("b.txt"), "old b");
    writeFile(QStringLiteral("a.txt"), "old a");
    serveList(
        {entry(QStringLiteral("a.txt"), QStringLiteral("files/a.txt"), QStringLiteral("3000")),
         entry(QStringLiteral("b.txt"), QStringLiteral("files/b.txt"), QStringLiteral("4000")),
         entry(QStringLiteral("deep\\er\\c.txt"), QStringLiteral("files/c.txt"), QStringLiteral("5000"))});
    installShellStandIn();
    const auto form = makeForm();
    form->show();

    form->upgradeButton->click();

    EXPECT_EQ(readFile(QStringLiteral("a.txt")), a);
    EXPECT_EQ(readFile(QStringLiteral("b.txt")), QByteArray("old b"));
    EXPECT_EQ(readFile(QStringLiteral("deep/er/c.txt")), c);
    EXPECT_EQ(QDir(folder()).entryList(QDir::Files | QDir::Hidden).size(), 3)
        << "temporary files left behind";
    EXPECT_EQ(form->failedFiles(), 1);
    EXPECT_EQ(form->fileListView->failedRows(), QSet<int>{1});
    EXPECT_EQ(form->fileList().size(), 3);
    EXPECT_FALSE(form->messagePanel->isHidden());
    EXPECT_EQ(form->messagePanel->text(), QStringLiteral("有1个文件升级失败,正在打开主程序"));
    EXPECT_EQ(form->msgTicks(), 5);
    EXPECT_TRUE(form->upgradeButton->isEnabled());
    EXPECT_EQ(form->upgradeButton->text(), QStringLiteral("开始升级"));
    EXPECT_TRUE(waitForShellStart()) << "pavlune.exe was not started from the program folder";
    // the bytes the failed transfer reported count too; an error page is no file but was received
    EXPECT_GE(form->bytesDone(), a.size() + c.size());
    EXPECT_LE(form->bytesDone(), a.size() + c.size() + 64);
}

TEST_F(UpdaterFixture, ACleanRunEndsWithTheSuccessMessageAndRunsAgainOnASecondClick)
{
    const QByteArray a = body('a', 70000), b = body('b', 10);
    m_server.serveBody(QStringLiteral("/static/a.bin"), a);
    m_server.serveWithoutLength(QStringLiteral("/static/dir/b b.bin"), b);
    serveList({entry(QStringLiteral("a.bin"), QStringLiteral("a.bin"), QStringLiteral("70000")),
               entry(QStringLiteral("b.bin"), QStringLiteral("dir/b b.bin"), QStringLiteral("10"))});
    installShellStandIn();
    const auto form = makeForm();
    form->show();
    m_clockTicksPerRead = true;

    form->upgradeButton->click();

    EXPECT_EQ(readFile(QStringLiteral("a.bin")), a);
    EXPECT_EQ(readFile(QStringLiteral("b.bin")), b);
    EXPECT_EQ(form->messagePanel->text(), QStringLiteral("软件升级成功,正在打开主程序"));
    EXPECT_EQ(form->failedFiles(), 0);
    EXPECT_EQ(form->bytesDone(), a.size() + b.size());
    EXPECT_EQ(form->wholeRunBar->value(), a.size() + b.size());
    EXPECT_EQ(form->wholePercentLight->text(), QStringLiteral("100.00%"));
    EXPECT_EQ(form->wholePercentDark->text(), form->wholePercentLight->text());
    // the last transfer announced no length: no percentage for it, the file is still written
    EXPECT_EQ(form->currentPercentLight->text(), QStringLiteral("--"));
    EXPECT_EQ(form->currentPercentDark->text(), QStringLiteral("--"));
    EXPECT_EQ(form->receivedValue->text(), QStringLiteral("0 KB")); // the last file's 10 bytes
    EXPECT_TRUE(form->remainingValue->text().endsWith(QStringLiteral(" 秒")));
    EXPECT_EQ(form->remainingValue->text(), QStringLiteral("0.00 秒"));
    EXPECT_TRUE(form->elapsedValue->text().endsWith(QStringLiteral(" 秒")));
    EXPECT_NE(form->elapsedValue->text(), QStringLiteral("0 秒"));
    EXPECT_TRUE(waitForShellStart());

    QFile::remove(folder() + QStringLiteral("shell-started"));
    form->upgradeButton->click();
    EXPECT_EQ(m_server.requestCount(QStringLiteral("/static/a.bin")), 2);
    EXPECT_TRUE(waitForShellStart());
}

TEST_F(UpdaterFixture, FiguresWaitForTheFirstSecondWhileBarsAndPercentagesMove)
{
    const QByteArray a = body('a', 4000);
    m_server.serveBody(QStringLiteral("/static/a.bin"), a);
    serveList({entry(QStringLiteral("a.bin"), QStringLiteral("a.bin"), QStringLiteral("8000"))});
    installShellStandIn();
    const auto form = makeForm();
    form->show();

    const int left = form->currentPercentLight->x();
    const int width = form->currentPercentLight->width();

    form->upgradeButton->click(); // the clock stands still: Elapsed stays 0

    EXPECT_EQ(form->currentPercentLight->text(), QStringLiteral("100.00%"));
    EXPECT_EQ(form->wholePercentLight->text(), QStringLiteral("50.00%"));
    EXPECT_EQ(form->currentFileBar->value(), 4000);
    EXPECT_EQ(form->wholeRunBar->value(), 4000);
    EXPECT_EQ(form->receivedValue->text(), QStringLiteral("00.00M"));
    EXPECT_EQ(form->remainingValue->text(), QStringLiteral("00.00 秒"));
    EXPECT_EQ(form->elapsedValue->text(), QStringLiteral("0 秒"));
    // a label that grows keeps its left edge
    EXPECT_EQ(form->currentPercentLight->x(), left);
    EXPECT_GT(form->currentPercentLight->width(), width);
}

TEST_F(UpdaterFixture, RefusesTargetsOutsideTheProgramFolderAndCountsThemFailed)
{
    const QByteArray good = body('g', 100);
    m_server.serveBody(QStringLiteral("/static/x.bin"), good);
    const QString outside = QFileInfo(m_dir.path()).absolutePath();
    const QString escapeName = QStringLiteral("escaped-%1.bin").arg(QCoreApplication::applicationPid());
    serveList(
        {entry(QStringLiteral("..\\") + escapeName, QStringLiteral("x.bin"), QStringLiteral("100")),
         entry(QStringLiteral("sub/../../") + escapeName, QStringLiteral("x.bin"), QStringLiteral("100")),
         entry(outside + QStringLiteral("/") + escapeName, QStringLiteral("x.bin"), QStringLiteral("100")),
         entry(QStringLiteral("C:\\") + escapeName, QStringLiteral("x.bin"), QStringLiteral("100")),
         entry(QString(), QStringLiteral("x.bin"), QStringLiteral("100")),
         entry(QStringLiteral("ok\\good.bin"), QStringLiteral("x.bin"), QStringLiteral("100"),
               QStringLiteral(R"("ischeck_local":1)"))});
    installShellStandIn();
    const auto form = makeForm();
    ASSERT_EQ(form->fileList().size(), 6) << "refused targets must stay listed";
    form->show();

    form->upgradeButton->click();

    EXPECT_EQ(readFile(QStringLiteral("ok/good.bin")), good);
    EXPECT_FALSE(QFileInfo::exists(outside + QStringLiteral("/") + escapeName));
    EXPECT_EQ(m_server.requestCount(QStringLiteral("/static/x.bin")), 1);
    EXPECT_EQ(form->failedFiles(), 5);
    EXPECT_EQ(form->fileListView->failedRows(), (QSet<int>{0, 1, 2, 3, 4}));
    EXPECT_TRUE(waitForShellStart());
}

TEST_F(UpdaterFixture, ADigestInTheListMustMatchTheBody)
{
    const QByteArray right = body('r', 2048);
    const QByteArray digest = QCryptographicHash::hash(right, QCryptographicHash::Sha256).toHex();
    m_server.serveBody(QStringLiteral("/static/r.bin"), right);
    m_server.serveBody(QStringLiteral("/static/w.bin"), body('w', 2048));
    writeFile(QStringLiteral("w.bin"), "old w");
    writeFile(QStringLiteral("v.bin"), "old v");
    serveList({entry(QStringLiteral("r.bin"), QStringLiteral("r.bin"), QStringLiteral("2048"),
                     QStringLiteral(R"("sha256":"%1")").arg(QString::fromLatin1(digest))),
               entry(QStringLiteral("w.bin"), QStringLiteral("w.bin"), QStringLiteral("2048"),
                     QStringLiteral(R"("sha256":"%1")").arg(QString::fromLatin1(digest))),
               entry(QStringLiteral("v.bin"), QStringLiteral("r.bin"), QStringLiteral("2048"),
                     QStringLiteral(R"("sha256":"not-a-digest")")),
               entry(QStringLiteral("u.bin"), QStringLiteral("r.bin"), QStringLiteral("2048"),
                     QStringLiteral(R"("sha256":"%1")").arg(QString::fromLatin1(digest.toUpper()))),
               // The list vouches for a file by its digest: without one the file is not fetched.
               entry(QStringLiteral("x.bin"), QStringLiteral("r.bin"), QStringLiteral("2048"),
                     QStringLiteral(R"("sha256":"")"))});
    installShellStandIn();
    const auto form = makeForm();
    form->show();

    form->upgradeButton->click();

    EXPECT_EQ(readFile(QStringLiteral("r.bin")), right);
    EXPECT_EQ(readFile(QStringLiteral("u.bin")), right);
    EXPECT_EQ(readFile(QStringLiteral("w.bin")), QByteArray("old w"));
    EXPECT_EQ(readFile(QStringLiteral("v.bin")), QByteArray("old v"));
    EXPECT_FALSE(fileExists(QStringLiteral("x.bin")));
    EXPECT_EQ(form->fileListView->failedRows(), (QSet<int>{1, 2, 4}));
}

TEST_F(UpdaterFixture, ARunOverAnEmptyListReportsSuccessAndStartsTheShell)
{
    serveList({});
    installShellStandIn();
    const auto form = makeForm();
    form->show();
    form->upgradeButton->click();
    EXPECT_EQ(form->messagePanel->text(), QStringLiteral("软件升级成功,正在打开主程序"));
    EXPECT_TRUE(waitForShellStart());
}

} // namespace

namespace
{

TEST_F(UpdaterFixture, AStallingBodyThatResumesIsWritten)
{
    const QByteArray big(2000000, 'n');
    m_server.serveStall(QStringLiteral("/static/big.bin"), big, 1000000, std::chrono::milliseconds(1500));
    writeFile(QStringLiteral("big.bin"), "old");
    serveList({entry(QStringLiteral("big.bin"), QStringLiteral("big.bin"), QStringLiteral("2000000"))});
    installShellStandIn();
    const auto form = makeForm();
    form->show();
    form->upgradeButton->click();
    EXPECT_EQ(form->failedFiles(), 0);
    EXPECT_EQ(readFile(QStringLiteral("big.bin")), big);
}

// A server that stops sending in the middle of a file and keeps the connection open: that file
// fails once nothing came for the stall bound (shortened here from its 60 s), the others are put
// in place, and the run ends as any run with a failed file does.
TEST_F(UpdaterFixture, AFileWhoseServerStopsSendingFailsAfterTheStallBound)
{
    EXPECT_EQ(UpdaterOptions().fileStallMs, 60000);
    m_fileStallMs = 1500;
    const QByteArray a = body('a', 3000), c = body('c', 5000);
    m_server.serveBody(QStringLiteral("/static/a.txt"), a);
    m_server.serveStall(QStringLiteral("/static/big.bin"), QByteArray(2000000, 'n'), 1000000,
                        std::chrono::seconds(120));
    m_server.serveBody(QStringLiteral("/static/c.txt"), c);
    writeFile(QStringLiteral("big.bin"), "old");
    serveList({entry(QStringLiteral("a.txt"), QStringLiteral("a.txt"), QStringLiteral("3000")),
               entry(QStringLiteral("big.bin"), QStringLiteral("big.bin"), QStringLiteral("2000000")),
               entry(QStringLiteral("c.txt"), QStringLiteral("c.txt"), QStringLiteral("5000"))});
    installShellStandIn();
    const auto form = makeForm();
    form->show();
    QElapsedTimer run;
    run.start();
    form->upgradeButton->click();
    EXPECT_GE(run.elapsed(), 1500);
    EXPECT_LT(run.elapsed(), 30000);
    EXPECT_EQ(readFile(QStringLiteral("a.txt")), a);
    EXPECT_EQ(readFile(QStringLiteral("big.bin")), QByteArray("old"));
    EXPECT_EQ(readFile(QStringLiteral("c.txt")), c);
    EXPECT_EQ(form->failedFiles(), 1);
    EXPECT_EQ(form->messagePanel->text(), QStringLiteral("有1个文件升级失败,正在打开主程序"));
    EXPECT_TRUE(waitForShellStart());
}

} // namespace

namespace
{

// Closing the window while a transfer waits ends the run at once: the file being fetched keeps
// its old content, the rest of the list is not fetched and the shell is not started.
TEST_F(UpdaterFixture, ClosingDuringARunEndsItCleanly)
{
    m_server.serveStall(QStringLiteral("/static/big.bin"), QByteArray(2000000, 'n'), 1000000,
                        std::chrono::seconds(120));
    m_server.serveBody(QStringLiteral("/static/next.bin"), "next");
    writeFile(QStringLiteral("big.bin"), "old");
    serveList({entry(QStringLiteral("big.bin"), QStringLiteral("big.bin"), QStringLiteral("2000000")),
               entry(QStringLiteral("next.bin"), QStringLiteral("next.bin"), QStringLiteral("4"))});
    installShellStandIn();
    const auto form = makeForm();
    form->show();
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, form.get(), [&] {
        if (form->currentFileBar->value() >= 1000000)
            form->close();
    });
    closer.start(50);

    form->upgradeButton->click();

    EXPECT_FALSE(form->running());
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(readFile(QStringLiteral("big.bin")), QByteArray("old"));
    EXPECT_EQ(m_server.requestCount(QStringLiteral("/static/next.bin")), 0);
    EXPECT_TRUE(form->messagePanel->isHidden());
    EXPECT_FALSE(waitUntil([this] { return fileExists(QStringLiteral("shell-started")); },
                           std::chrono::milliseconds(500)));
}

} // namespace

namespace
{

// The list's file name goes out as the list gives it: an escape stays one and a query stays a
// query.
TEST_F(UpdaterFixture, FileNamesGoToTheServerAsTheListGivesThem)
{
    m_server.serveBody(QStringLiteral("/static/a b.txt"), "blank");
    m_server.serveBody(QStringLiteral("/static/get.php"), "seven");
    serveList({entry(QStringLiteral("a.txt"), QStringLiteral("a%20b.txt"), QStringLiteral("5")),
               entry(QStringLiteral("g.txt"), QStringLiteral("get.php?id=7"), QStringLiteral("5"))});
    installShellStandIn();
    const auto form = makeForm();
    form->show();

    form->upgradeButton->click();

    EXPECT_EQ(form->failedFiles(), 0);
    EXPECT_EQ(readFile(QStringLiteral("a.txt")), QByteArray("blank"));
    EXPECT_EQ(readFile(QStringLiteral("g.txt")), QByteArray("seven"));
    const auto requests = m_server.requests();
    ASSERT_FALSE(requests.isEmpty());
    EXPECT_EQ(requests.last().path, QStringLiteral("/static/get.php"));
    EXPECT_EQ(requests.last().query, QStringLiteral("id=7"));
    EXPECT_TRUE(waitForShellStart());
}

// A file that cannot be written is still fetched with its progress: it counts into the run's
// bytes as the transfer reported them, and fails only at the write.
TEST_F(UpdaterFixture, AnUnwritableTargetIsFetchedCountedAndThenFailed)
{
    const QByteArray lost = body('l', 30000), kept = body('k', 2000);
    m_server.serveBody(QStringLiteral("/static/lost.bin"), lost);
    m_server.serveBody(QStringLiteral("/static/kept.bin"), kept);
    // forward slashes: no folder is made, so the write has nowhere to go
    serveList({entry(QStringLiteral("no/such/lost.bin"), QStringLiteral("lost.bin"), QStringLiteral("30000")),
               entry(QStringLiteral("kept.bin"), QStringLiteral("kept.bin"), QStringLiteral("2000"))});
    installShellStandIn();
    const auto form = makeForm();
    form->show();

    form->upgradeButton->click();

    EXPECT_EQ(m_server.requestCount(QStringLiteral("/static/lost.bin")), 1);
    EXPECT_EQ(form->bytesDone(), lost.size() + kept.size());
    EXPECT_EQ(form->wholePercentLight->text(), QStringLiteral("100.00%"));
    EXPECT_EQ(form->failedFiles(), 1);
    EXPECT_EQ(form->fileListView->failedRows(), QSet<int>{0});
    EXPECT_EQ(readFile(QStringLiteral("kept.bin")), kept);
    EXPECT_FALSE(fileExists(QStringLiteral("no")));
    EXPECT_TRUE(waitForShellStart());
}

} // namespace

namespace
{

// A program folder, a file server on 127.0.0.1 and the run over a list the test gives; the hooks
// record what the window would be told.
class DownloadRunTest : public testing::Test
{
protected:
    QString folder() const { return m_dir.path() + QLatin1Char('/'); }

    // A listed file whose list digest is the digest of vouchedBody.
    static Tlistdata record(const QString &tofilename, const QString &filename, const QByteArray &vouchedBody)
    {
        Tlistdata record;
        record.tofilename = tofilename;
        record.filename = filename;
        record.sha256 =
            QString::fromLatin1(QCryptographicHash::hash(vouchedBody, QCryptographicHash::Sha256).toHex());
        return record;
    }

    std::unique_ptr<DownloadRun> makeRun(const QList<Tlistdata> &list, qint64 totalSize)
    {
        DownloadRun::Setup setup;
        setup.fileHost = m_server.host();
        setup.totalSize = totalSize;
        setup.fileStallMs = 60000;
        setup.clock = [this] { return m_clock++; };
        setup.workBegin = [this](qint64 announced) {
            m_announced.append(announced);
            EXPECT_EQ(m_run->expectedSize(), announced);
        };
        setup.work = [this](qint64 received) {
            EXPECT_EQ(m_run->lastWorkCount(), received);
            EXPECT_EQ(m_run->elapsed(), m_clock - 1 - m_run->startTime());
        };
        auto run = std::make_unique<DownloadRun>(run_plan::make(list, folder(), m_server.host()), setup);
        m_run = run.get();
        return run;
    }

    QTemporaryDir m_dir;
    TestHttpServer m_server;
    qint64 m_clock = 100;
    QList<qint64> m_announced;
    DownloadRun *m_run = nullptr;
};

// Refused and failed files end in the failed rows; every file is fetched in order with its
// progress, and the bytes each transfer reported count, also when its file is not put in place.
TEST_F(DownloadRunTest, FetchesEachFileCountsItsBytesAndReturnsTheFailedRows)
{
    const QByteArray a(1000, 'a'), wrong(500, 'w'), c(3000, 'c');
    m_server.serveBody(QStringLiteral("/static/a.bin"), a);
    m_server.serveBody(QStringLiteral("/static/wrong.bin"), wrong);
    m_server.serveBody(QStringLiteral("/static/c.bin"), c);
    writeFile(folder() + QStringLiteral("wrong.bin"), "old");
    const auto run = makeRun({record(QStringLiteral("a.bin"), QStringLiteral("a.bin"), a),
                              record(QStringLiteral("..\\outside.bin"), QStringLiteral("a.bin"), a),
                              record(QStringLiteral("wrong.bin"), QStringLiteral("wrong.bin"), "other"),
                              record(QStringLiteral("deep\\c.bin"), QStringLiteral("c.bin"), c)},
                             4500);

    run->downloadAll();
    EXPECT_FALSE(QFileInfo::exists(folder() + QStringLiteral("a.bin"))) << "put in place before the commit";
    const QSet<int> failed = run->commit();

    EXPECT_EQ(failed, (QSet<int>{1, 2}));
    EXPECT_FALSE(run->stopped());
    EXPECT_EQ(m_announced, (QList<qint64>{1000, 500, 3000}));
    EXPECT_EQ(run->bytesDone(), a.size() + wrong.size() + c.size());
    EXPECT_EQ(m_server.requestCount(QStringLiteral("/static/a.bin")), 1);
    EXPECT_EQ(readFile(folder() + QStringLiteral("a.bin")), a);
    EXPECT_EQ(readFile(folder() + QStringLiteral("wrong.bin")), QByteArray("old"));
    EXPECT_EQ(readFile(folder() + QStringLiteral("deep/c.bin")), c);
    EXPECT_EQ(QDir(folder()).entryList(QDir::Files | QDir::Hidden).size(), 2)
        << "temporary files left behind";
}

// The window closes while a file waits: no further file is fetched, the waiting one keeps its
// old content and is no failure, and a file that had arrived whole before is still put in place.
TEST_F(DownloadRunTest, AStoppedRunPutsInPlaceWhatArrivedWhole)
{
    const QByteArray a(2000, 'a'), big(2000000, 'n');
    m_server.serveBody(QStringLiteral("/static/a.bin"), a);
    m_server.serveStall(QStringLiteral("/static/big.bin"), big, 1000000, std::chrono::seconds(120));
    m_server.serveBody(QStringLiteral("/static/next.bin"), "next");
    writeFile(folder() + QStringLiteral("big.bin"), "old");
    const auto run = makeRun({record(QStringLiteral("a.bin"), QStringLiteral("a.bin"), a),
                              record(QStringLiteral("big.bin"), QStringLiteral("big.bin"), big),
                              record(QStringLiteral("next.bin"), QStringLiteral("next.bin"), "next")},
                             a.size() + big.size() + 4);
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (run->lastWorkCount() >= 1000000)
            run->stop();
    });
    closer.start(50);

    run->downloadAll();
    const QSet<int> failed = run->commit();

    EXPECT_TRUE(run->stopped());
    EXPECT_TRUE(failed.isEmpty());
    EXPECT_EQ(readFile(folder() + QStringLiteral("a.bin")), a);
    EXPECT_EQ(readFile(folder() + QStringLiteral("big.bin")), QByteArray("old"));
    EXPECT_EQ(m_server.requestCount(QStringLiteral("/static/next.bin")), 0);
    EXPECT_EQ(run->bytesDone(), a.size() + 1000000);
    EXPECT_EQ(QDir(folder()).entryList(QDir::Files | QDir::Hidden).size(), 2)
        << "temporary files left behind";
}

} // namespace
