/*
 * Drives the updater's download run end to end and checks what it leaves on disk and on screen.
 * The UpdaterFixture tests build the form over a served list, click its upgrade button and then
 * read the files, the failed rows, the message panel and the progress labels. DownloadRunTest
 * drives DownloadRun directly with a counting clock and hooks that check the run's own figures
 * whenever a transfer begins or reports bytes. The run is always used as downloadAll followed by
 * commit, and files reach their targets only at the commit. Parameterised tables cover files
 * already in place and the fallback from patch to compressed copy to full file, and ResumedRun
 * checks against nginx that a stopped run's part file is resumed with a Range request.
 */
#include "updater_fixture.h"

#include "layers/ui/flat_button.h"
#include "layers/zstd/zstd_encoder.h"
#include "support/nginx_process.h"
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

// Gives each file its own fill byte, so a file written with another file's body shows up in the
// byte comparison.
QByteArray body(char fill, int size)
{
    return QByteArray(size, fill);
}

TEST_F(UpdaterFixture, ARunWithAFailedFileSaysSoKeepsTheRowAndStillStartsTheShell)
{
    // Each body length matches the size given for it in the list, so the whole-run figures add up
    // exactly.
    const QByteArray a = body('a', 3000), c = body('c', 5000);
    m_server.serveBody(QStringLiteral("/static/files/a.txt"), a);
    // b.txt answers 404, so its transfer fails and the old content written below must survive.
    m_server.serveStatus(QStringLiteral("/static/files/b.txt"), 404);
    m_server.serveBody(QStringLiteral("/static/files/c.txt"), c);
    // a.txt is overwritten by the run, while b.txt must still read "old b" afterwards.
    writeFile(QStringLiteral("b.txt"), "old b");
    writeFile(QStringLiteral("a.txt"), "old a");
    // The third target is given with backslashes and two folders that do not exist yet; the check
    // on deep/er/c.txt expects backslashes to act as separators and the folders to be created.
    serveList(
        {entry(QStringLiteral("a.txt"), QStringLiteral("files/a.txt"), QStringLiteral("3000")),
         entry(QStringLiteral("b.txt"), QStringLiteral("files/b.txt"), QStringLiteral("4000")),
         entry(QStringLiteral("deep\\er\\c.txt"), QStringLiteral("files/c.txt"), QStringLiteral("5000"))});
    installShellStandIn();
    const auto form = makeForm();
    form->show();

    // The checks follow at once, so the whole run has ended by the time click returns.
    form->upgradeButton->click();

    EXPECT_EQ(readFile(QStringLiteral("a.txt")), a);
    EXPECT_EQ(readFile(QStringLiteral("b.txt")), QByteArray("old b"));
    EXPECT_EQ(readFile(QStringLiteral("deep/er/c.txt")), c);
    // Hidden is included so that any leftover dotted part file would raise the count.
    EXPECT_EQ(QDir(folder()).entryList(QDir::Files | QDir::Hidden).size(), 3)
        << "temporary files left behind";
    EXPECT_EQ(form->failedFiles(), 1);
    // Row 1 is b.txt by its place in the list.
    EXPECT_EQ(form->fileListView->failedRows(), QSet<int>{1});
    // The failed file stays in the list; only its row is marked.
    EXPECT_EQ(form->fileList().size(), 3);
    EXPECT_FALSE(form->messagePanel->isHidden());
    EXPECT_EQ(form->messagePanel->text(), QStringLiteral("有1个文件升级失败,正在打开主程序"));
    EXPECT_EQ(form->msgTicks(), 5);
    // After the run the button is enabled again and shows its starting label, ready for another
    // run.
    EXPECT_TRUE(form->upgradeButton->isEnabled());
    EXPECT_EQ(form->upgradeButton->text(), QStringLiteral("开始升级"));
    EXPECT_TRUE(waitForShellStart()) << "pavlune.exe was not started from the program folder";
    // the bytes the failed transfer reported count too; an error page is no file but was received
    EXPECT_GE(form->bytesDone(), a.size() + c.size());
    // The 64 extra bytes leave room for the body of the 404 page.
    EXPECT_LE(form->bytesDone(), a.size() + c.size() + 64);
}

TEST_F(UpdaterFixture, ACleanRunEndsWithTheSuccessMessageAndRunsAgainOnASecondClick)
{
    // a.bin is large and b.bin tiny; b.bin is served without a length and from a path with a space
    // in it.
    const QByteArray a = body('a', 70000), b = body('b', 10);
    m_server.serveBody(QStringLiteral("/static/a.bin"), a);
    m_server.serveWithoutLength(QStringLiteral("/static/dir/b b.bin"), b);
    serveList({entry(QStringLiteral("a.bin"), QStringLiteral("a.bin"), QStringLiteral("70000")),
               entry(QStringLiteral("b.bin"), QStringLiteral("dir/b b.bin"), QStringLiteral("10"))});
    installShellStandIn();
    const auto form = makeForm();
    form->show();
    // With this set the fixture's clock moves during the run, which is what lets Elapsed end as
    // something other than "0 秒" below.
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
    // Received shows the current file in whole KB, and 10 bytes round down to 0.
    EXPECT_EQ(form->receivedValue->text(), QStringLiteral("0 KB")); // the last file's 10 bytes
    EXPECT_TRUE(form->remainingValue->text().endsWith(QStringLiteral(" 秒")));
    // Once the figures show, Remaining ends at zero with two decimals, unlike the "00.00 秒" shown
    // before the first second.
    EXPECT_EQ(form->remainingValue->text(), QStringLiteral("0.00 秒"));
    EXPECT_TRUE(form->elapsedValue->text().endsWith(QStringLiteral(" 秒")));
    EXPECT_NE(form->elapsedValue->text(), QStringLiteral("0 秒"));
    EXPECT_TRUE(waitForShellStart());

    // The second run finds both files as listed: nothing is fetched twice, and the run still ends
    // as a run does.
    QFile::remove(folder() + QStringLiteral("shell-started"));
    form->upgradeButton->click();
    // The counts stay at one from the first run: the second click finds both files already
    // matching and requests neither.
    EXPECT_EQ(m_server.requestCount(QStringLiteral("/static/a.bin")), 1);
    EXPECT_EQ(m_server.requestCount(QStringLiteral("/static/dir/b b.bin")), 1);
    EXPECT_EQ(form->failedFiles(), 0);
    // Files found in place still count as done bytes, so the total matches the first run's.
    EXPECT_EQ(form->bytesDone(), a.size() + b.size());
    EXPECT_EQ(form->messagePanel->text(), QStringLiteral("软件升级成功,正在打开主程序"));
    EXPECT_TRUE(waitForShellStart());
}

TEST_F(UpdaterFixture, FiguresWaitForTheFirstSecondWhileBarsAndPercentagesMove)
{
    const QByteArray a = body('a', 4000);
    m_server.serveBody(QStringLiteral("/static/a.bin"), a);
    // The list claims 8000 bytes while only 4000 are served: the current bar reads 4000 of 4000,
    // which is 100.00%, and the whole bar reads 4000 of the listed 8000, which is 50.00%.
    serveList({entry(QStringLiteral("a.bin"), QStringLiteral("a.bin"), QStringLiteral("8000"))});
    installShellStandIn();
    const auto form = makeForm();
    form->show();

    // The label's place and width are taken before the run to compare against afterwards.
    const int left = form->currentPercentLight->x();
    const int width = form->currentPercentLight->width();

    form->upgradeButton->click(); // the clock stands still: Elapsed stays 0

    EXPECT_EQ(form->currentPercentLight->text(), QStringLiteral("100.00%"));
    EXPECT_EQ(form->wholePercentLight->text(), QStringLiteral("50.00%"));
    EXPECT_EQ(form->currentFileBar->value(), 4000);
    EXPECT_EQ(form->wholeRunBar->value(), 4000);
    // With no time elapsed, Received and Remaining keep their zero forms with leading zeros while
    // the bars and percentages have already moved.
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
    // outside is the folder that holds the program folder, the place the escaping entries aim at.
    const QString outside = QFileInfo(m_dir.path()).absolutePath();
    // The process id keeps the name from clashing with another test process writing to the same
    // parent folder.
    const QString escapeName = QStringLiteral("escaped-%1.bin").arg(QCoreApplication::applicationPid());
    // Every entry but the last tries to leave the program folder or has no name: a backslash "..",
    // a ".." that climbs past a subfolder, an absolute path outside, a drive root and an empty
    // name.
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
    // A single request for x.bin shows that refused entries are never fetched, though five of the
    // six rows name it.
    EXPECT_EQ(m_server.requestCount(QStringLiteral("/static/x.bin")), 1);
    EXPECT_EQ(form->failedFiles(), 5);
    EXPECT_EQ(form->fileListView->failedRows(), (QSet<int>{0, 1, 2, 3, 4}));
    EXPECT_TRUE(waitForShellStart());
}

TEST_F(UpdaterFixture, ADigestInTheListMustMatchTheBody)
{
    const QByteArray right = body('r', 2048);
    // The digest is lowercase hex; the u.bin entry below gives it in uppercase.
    const QByteArray digest = QCryptographicHash::hash(right, QCryptographicHash::Sha256).toHex();
    m_server.serveBody(QStringLiteral("/static/r.bin"), right);
    m_server.serveBody(QStringLiteral("/static/w.bin"), body('w', 2048));
    writeFile(QStringLiteral("w.bin"), "old w");
    writeFile(QStringLiteral("v.bin"), "old v");
    // r.bin matches its digest, w.bin's body differs from it, v.bin's digest is not hex, u.bin's
    // digest is uppercase and x.bin has none.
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

    // u.bin is written, so the digest comparison ignores letter case.
    EXPECT_EQ(readFile(QStringLiteral("r.bin")), right);
    EXPECT_EQ(readFile(QStringLiteral("u.bin")), right);
    // A body that fails its digest leaves the old file as it was.
    EXPECT_EQ(readFile(QStringLiteral("w.bin")), QByteArray("old w"));
    EXPECT_EQ(readFile(QStringLiteral("v.bin")), QByteArray("old v"));
    // With an empty digest the target is not even created.
    EXPECT_FALSE(fileExists(QStringLiteral("x.bin")));
    // Rows 1, 2 and 4 are w.bin, v.bin and x.bin; the uppercase digest at row 3 does not fail.
    EXPECT_EQ(form->fileListView->failedRows(), (QSet<int>{1, 2, 4}));
}

TEST_F(UpdaterFixture, ARunOverAnEmptyListReportsSuccessAndStartsTheShell)
{
    // An empty list still runs to the end and reports success.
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
    // The body pauses for 1.5 s after its first million bytes, well under the default 60 s stall
    // bound, so the transfer is expected to wait and finish.
    m_server.serveStall(QStringLiteral("/static/big.bin"), big, 1000000, std::chrono::milliseconds(1500));
    writeFile(QStringLiteral("big.bin"), "old");
    serveList({entry(QStringLiteral("big.bin"), QStringLiteral("big.bin"), QStringLiteral("2000000"))});
    installShellStandIn();
    const auto form = makeForm();
    form->show();
    form->upgradeButton->click();
    // The pause alone does not fail the file.
    EXPECT_EQ(form->failedFiles(), 0);
    EXPECT_EQ(readFile(QStringLiteral("big.bin")), big);
}

// A server that stops sending in the middle of a file and keeps the connection open: that file
// fails once nothing came for the stall bound (shortened here from its 60 s), the others are put
// in place, and the run ends as any run with a failed file does.
TEST_F(UpdaterFixture, AFileWhoseServerStopsSendingFailsAfterTheStallBound)
{
    // Checks the default bound before this test narrows it.
    EXPECT_EQ(UpdaterOptions().fileStallMs, 60000);
    m_fileStallMs = 1500;
    const QByteArray a = body('a', 3000), c = body('c', 5000);
    m_server.serveBody(QStringLiteral("/static/a.txt"), a);
    // This body pauses for 120 s after a million bytes, far past the 1.5 s bound set above.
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
    // The run cannot end before the stall bound has passed.
    EXPECT_GE(run.elapsed(), 1500);
    // The upper limit shows the run did not wait out the server's 120 s pause.
    EXPECT_LT(run.elapsed(), 30000);
    EXPECT_EQ(readFile(QStringLiteral("a.txt")), a);
    // The stalled file keeps its old content, while the files on either side of it are written.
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
    // The body stops after a million bytes and stays silent for two minutes, so the close below
    // lands while the transfer waits.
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
    // The form is the connection's context, so the slot does not outlive the form; once the
    // current bar reaches the million bytes sent, the window is closed.
    QObject::connect(&closer, &QTimer::timeout, form.get(), [&] {
        if (form->currentFileBar->value() >= 1000000)
            form->close();
    });
    // The timer fires every 50 ms, while the run inside click keeps events flowing.
    closer.start(50);

    form->upgradeButton->click();

    // The run has ended and the window is hidden, with no message shown.
    EXPECT_FALSE(form->running());
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(readFile(QStringLiteral("big.bin")), QByteArray("old"));
    EXPECT_EQ(m_server.requestCount(QStringLiteral("/static/next.bin")), 0);
    EXPECT_TRUE(form->messagePanel->isHidden());
    // Waits half a second to show that no shell start follows the close.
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
    // a%20b.txt must reach the server as "a b.txt" once decoded, and get.php?id=7 must arrive as a
    // path plus a query, not as a file name containing "?".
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
    // The last request is g.txt's because files are fetched in list order.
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

    // The unwritable file is still requested once.
    EXPECT_EQ(m_server.requestCount(QStringLiteral("/static/lost.bin")), 1);
    // The 30000 bytes that arrived for the failed file count toward the run, so the whole
    // percentage still reads 100.00%.
    EXPECT_EQ(form->bytesDone(), lost.size() + kept.size());
    EXPECT_EQ(form->wholePercentLight->text(), QStringLiteral("100.00%"));
    EXPECT_EQ(form->failedFiles(), 1);
    EXPECT_EQ(form->fileListView->failedRows(), QSet<int>{0});
    EXPECT_EQ(readFile(QStringLiteral("kept.bin")), kept);
    // The failed write makes no folder named "no".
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
    // Ends with a slash so file names can be appended directly.
    QString folder() const { return m_dir.path() + QLatin1Char('/'); }

    // A listed file whose list digest is the digest of vouchedBody.
    static Tlistdata record(const QString &tofilename, const QString &filename, const QByteArray &vouchedBody)
    {
        // Only target, source name and digest are set; size and any patch or zstd data stay at
        // their defaults unless a test sets them.
        Tlistdata record;
        record.tofilename = tofilename;
        record.filename = filename;
        record.sha256 =
            QString::fromLatin1(QCryptographicHash::hash(vouchedBody, QCryptographicHash::Sha256).toHex());
        return record;
    }

    std::unique_ptr<DownloadRun> makeRun(const QList<Tlistdata> &list, qint64 totalSize)
    {
        // Every hook checks the run's public figures at the moment the run calls it.
        DownloadRun::Setup setup;
        setup.fileHost = m_server.host();
        setup.totalSize = totalSize;
        setup.fileStallMs = 60000;
        // Each call returns the current value and then adds one, so every clock reading differs
        // from the one before.
        setup.clock = [this] { return m_clock++; };
        setup.workBegin = [this](qint64 announced) {
            m_announced.append(announced);
            // When a transfer begins, the announced length must already be the run's expected
            // size.
            EXPECT_EQ(m_run->expectedSize(), announced);
        };
        setup.work = [this](qint64 received) {
            EXPECT_EQ(m_run->lastWorkCount(), received);
            // m_clock - 1 is the last value handed out, so elapsed must be measured from a clock
            // reading taken just before work is called, minus startTime.
            EXPECT_EQ(m_run->elapsed(), m_clock - 1 - m_run->startTime());
        };
        // The plan is built from the list, the folder and the host, and the run fetches from the
        // host given in the setup.
        auto run = std::make_unique<DownloadRun>(run_plan::make(list, folder(), m_server.host()), setup);
        // The hooks read the run through this pointer, which is valid while the returned
        // unique_ptr is alive.
        m_run = run.get();
        return run;
    }

    QTemporaryDir m_dir;
    TestHttpServer m_server;
    // Starts at 100 so that a start time of zero cannot pass for a real reading.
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
    // Row 1 is refused for leaving the folder, row 2's digest is that of "other" rather than the
    // served body, and row 3 goes to a subfolder; 4500 is 1000 + 500 + 3000.
    const auto run = makeRun({record(QStringLiteral("a.bin"), QStringLiteral("a.bin"), a),
                              record(QStringLiteral("..\\outside.bin"), QStringLiteral("a.bin"), a),
                              record(QStringLiteral("wrong.bin"), QStringLiteral("wrong.bin"), "other"),
                              record(QStringLiteral("deep\\c.bin"), QStringLiteral("c.bin"), c)},
                             4500);

    run->downloadAll();
    // Nothing is in place before the commit, even for a file that arrived whole.
    EXPECT_FALSE(QFileInfo::exists(folder() + QStringLiteral("a.bin"))) << "put in place before the commit";
    const QSet<int> failed = run->commit();

    EXPECT_EQ(failed, (QSet<int>{1, 2}));
    EXPECT_FALSE(run->stopped());
    // Three lengths are announced, one per fetched file; the refused row starts no transfer.
    EXPECT_EQ(m_announced, (QList<qint64>{1000, 500, 3000}));
    // wrong.bin's 500 bytes count even though its digest fails and it is never put in place.
    EXPECT_EQ(run->bytesDone(), a.size() + wrong.size() + c.size());
    EXPECT_EQ(m_server.requestCount(QStringLiteral("/static/a.bin")), 1);
    EXPECT_EQ(readFile(folder() + QStringLiteral("a.bin")), a);
    EXPECT_EQ(readFile(folder() + QStringLiteral("wrong.bin")), QByteArray("old"));
    EXPECT_EQ(readFile(folder() + QStringLiteral("deep/c.bin")), c);
    // The top level holds a.bin and wrong.bin; c.bin is in deep/, and no part file remains.
    EXPECT_EQ(QDir(folder()).entryList(QDir::Files | QDir::Hidden).size(), 2)
        << "temporary files left behind";
}

// The window closes while a file waits: no further file is fetched, the waiting one keeps its
// old content and is no failure (what arrived of it is kept beside it), and a file that had
// arrived whole before is still put in place.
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
    // Stops the run once the first million bytes of big.bin have been reported, which happens
    // during its pause.
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (run->lastWorkCount() >= 1000000)
            run->stop();
    });
    closer.start(50);

    run->downloadAll();
    const QSet<int> failed = run->commit();

    EXPECT_TRUE(run->stopped());
    // A stop is not a failure, so the stalled file is not in the failed rows.
    EXPECT_TRUE(failed.isEmpty());
    EXPECT_EQ(readFile(folder() + QStringLiteral("a.bin")), a);
    EXPECT_EQ(readFile(folder() + QStringLiteral("big.bin")), QByteArray("old"));
    EXPECT_EQ(m_server.requestCount(QStringLiteral("/static/next.bin")), 0);
    // a.bin's 2000 bytes plus the million that big.bin sent before it paused.
    EXPECT_EQ(run->bytesDone(), a.size() + 1000000);
    // What arrived of big.bin stays kept for the next run (this server gives no validator, so that
    // run starts it again; ResumedRun shows the resume against nginx).
    EXPECT_EQ(
        QDir(folder()).entryList(QDir::Files | QDir::Hidden, QDir::Name),
        (QStringList{QStringLiteral(".big.bin.part"), QStringLiteral("a.bin"), QStringLiteral("big.bin")}));
    // The part holds exactly the bytes sent before the pause.
    EXPECT_EQ(QFileInfo(folder() + QStringLiteral(".big.bin.part")).size(), 1000000);
}

} // namespace

namespace
{

// Bytes that compress somewhat, as programs do: words and numbers from a fixed sequence.
QByteArray programLike(int size, quint32 seed)
{
    QByteArray bytes;
    quint32 state = seed;
    while (bytes.size() < size) {
        // The state advances once per chunk, so the same seed always gives the same bytes.
        state = state * 1664525u + 1013904223u;
        // Five-digit numbers joined by a repeated word or a newline give text that repeats enough
        // to compress.
        bytes += QByteArray::number(state % 100000) + (state % 7 == 0 ? "\n" : " call ");
    }
    // The last chunk may overshoot, so the result is cut to exactly size bytes.
    bytes.truncate(size);
    return bytes;
}

QByteArray sha256Hex(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

// A zstd frame made by the tool's encoder, from files it writes for the purpose.
QByteArray frame(const QString &scratch, const QByteArray *old, const QByteArray &now)
{
    // The encoder works on files, so both inputs are written into the scratch folder first.
    writeFile(scratch + QStringLiteral("/new"), now);
    if (old)
        writeFile(scratch + QStringLiteral("/old"), *old);
    QByteArray encoded;
    // The sink gathers every encoded piece in order and returns true for each one.
    const zstd_encoder::Sink sink = [&encoded](QByteArrayView piece) {
        encoded.append(piece);
        return true;
    };
    // With an old body the frame is a patch made against it; without one it is a plain compressed
    // copy of the new body.
    const auto result = old ? zstd_encoder::makePatch(scratch + QStringLiteral("/old"),
                                                      scratch + QStringLiteral("/new"), sink)
                            : zstd_encoder::compressFile(scratch + QStringLiteral("/new"), sink);
    // An encoder failure fails the test with its error text, and the bytes gathered so far are
    // still returned.
    EXPECT_TRUE(result.ok()) << result.error.toStdString();
    return encoded;
}

// A file already as the list says is not fetched and counts as done; any other is fetched once.
struct InPlaceCase {
    // Used as the instantiated test's name.
    const char *name;
    const char *onDisk; // nullptr: no target
    // How many requests the file should cause: zero when the target already holds the listed
    // bytes.
    int requests;
};

class InPlaceTest : public DownloadRunTest, public testing::WithParamInterface<InPlaceCase>
{
};

TEST_P(InPlaceTest, AFileAlreadyAsListedIsNotFetched)
{
    const InPlaceCase &c = GetParam();
    const QByteArray listed = programLike(300000, 7);
    m_server.serveBody(QStringLiteral("/static/f.bin"), listed);
    // The string "listed" selects the listed body; any other text is written as the target's
    // content.
    if (c.onDisk)
        writeFile(folder() + QStringLiteral("f.bin"),
                  c.onDisk == std::string("listed") ? listed : QByteArray(c.onDisk));
    // A part left by a cut download of an earlier run, without its record.
    writeFile(folder() + QStringLiteral(".f.bin.part"), "stale");
    Tlistdata file = record(QStringLiteral("f.bin"), QStringLiteral("f.bin"), listed);
    // The listed size equals the body's length.
    file.size = QString::number(listed.size());
    const auto run = makeRun({file}, listed.size());

    run->downloadAll();
    EXPECT_TRUE(run->commit().isEmpty());

    EXPECT_EQ(m_server.requestCount(QStringLiteral("/static/f.bin")), c.requests);
    EXPECT_EQ(readFile(folder() + QStringLiteral("f.bin")), listed);
    // counted as arrived, so the whole run's bar ends full either way
    EXPECT_EQ(run->bytesDone(), listed.size());
    // bytesFetched counts only what came from the server: 0 for "same", 300000 for the two others.
    EXPECT_EQ(run->bytesFetched(), c.requests * listed.size());
    EXPECT_EQ(QDir(folder()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("f.bin")});
}

INSTANTIATE_TEST_SUITE_P(Table, InPlaceTest,
                         testing::Values(InPlaceCase{"same", "listed", 0},
                                         InPlaceCase{"other", "older bytes", 1},
                                         InPlaceCase{"missing", nullptr, 1}),
                         [](const auto &info) { return std::string(info.param.name); });

// How each way to a file can fail: whatever fails, the file ends as listed by the next way, and
// it fails only when the full file fails too.
enum class Frame { Good, Missing, Corrupt, WrongBase, TooLarge };
struct FallbackCase {
    const char *name;
    // What the server serves as the patch, the compressed copy and, below, whether the full file
    // is served at all.
    Frame patch;
    Frame copy;
    bool fullServed;
    bool baseOnDisk; // the target holds the bytes the patch was made from
    // Expected requests for the patch, the copy and the full file.
    int patchRequests, copyRequests, fullRequests;
    // Whether the target ends with the new bytes; otherwise it keeps what was on disk.
    bool arrives;
};

class FallbackTest : public DownloadRunTest, public testing::WithParamInterface<FallbackCase>
{
};

TEST_P(FallbackTest, EndsWithTheListedBytesOrTheOldOnes)
{
    const FallbackCase &c = GetParam();
    QTemporaryDir scratch;
    const QByteArray old = programLike(400000, 1);
    // now is old with its 5000 bytes at offset 1000 replaced by 6000 others, plus 20000 appended,
    // giving 400000 + 1000 + 20000 = 421000 bytes.
    QByteArray now = old;
    now.replace(1000, 5000, programLike(6000, 2)).append(programLike(20000, 3));
    // An unrelated body of the same size, used as a wrong base and as on-disk content that matches
    // no base.
    const QByteArray other = programLike(400000, 4);

    auto served = [&](Frame kind, const QByteArray *base) -> std::optional<QByteArray> {
        switch (kind) {
        case Frame::Good:
            return frame(scratch.path(), base, now);
        case Frame::Missing:
            return std::nullopt;
        // Flips bits in 64 bytes from the middle of an otherwise good frame.
        case Frame::Corrupt: {
            QByteArray bytes = frame(scratch.path(), base, now);
            for (qsizetype i = bytes.size() / 2; i < bytes.size() / 2 + 64; ++i)
                bytes[i] = char(bytes[i] ^ 0x5a);
            return bytes;
        }
        case Frame::WrongBase:
            // A patch made from other, so applied to old it cannot give now.
            return frame(scratch.path(), &other, now);
        case Frame::TooLarge:
            // Decodes to 5000 bytes more than the listed size.
            return frame(scratch.path(), base, now + QByteArray(5000, 'x'));
        }
        // Returned only for a value outside the enum.
        return std::nullopt;
    };
    const auto patch = served(c.patch, &old);
    // The copy has no base, so it is a plain compressed frame.
    const auto copy = served(c.copy, nullptr);
    if (patch)
        m_server.serveBody(QStringLiteral("/static/f.bin.patch"), *patch);
    else
        m_server.serveStatus(QStringLiteral("/static/f.bin.patch"), 404);
    if (copy)
        m_server.serveBody(QStringLiteral("/static/f.bin.zst"), *copy);
    else
        m_server.serveStatus(QStringLiteral("/static/f.bin.zst"), 404);
    if (c.fullServed)
        m_server.serveBody(QStringLiteral("/static/f.bin"), now);
    else
        m_server.serveStatus(QStringLiteral("/static/f.bin"), 404);
    // Without the base on disk, other is written there, whose digest does not match the patch's
    // listed base.
    const QByteArray onDisk = c.baseOnDisk ? old : other;
    writeFile(folder() + QStringLiteral("f.bin"), onDisk);

    Tlistdata file = record(QStringLiteral("f.bin"), QStringLiteral("f.bin"), now);
    file.size = QString::number(now.size());
    file.patches = {
        {QString::fromLatin1(sha256Hex(old)), QStringLiteral("f.bin.patch"), patch ? patch->size() : 100}};
    file.zstd = ListedFrame{{}, QStringLiteral("f.bin.zst"), copy ? copy->size() : 100};
    const auto run = makeRun({file}, now.size());

    run->downloadAll();
    const QSet<int> failed = run->commit();

    // One failed row only when every way to the file failed.
    EXPECT_EQ(failed.size(), c.arrives ? 0 : 1);
    EXPECT_EQ(readFile(folder() + QStringLiteral("f.bin")), c.arrives ? now : onDisk);
    EXPECT_EQ(m_server.requestCount(QStringLiteral("/static/f.bin.patch")), c.patchRequests);
    EXPECT_EQ(m_server.requestCount(QStringLiteral("/static/f.bin.zst")), c.copyRequests);
    EXPECT_EQ(m_server.requestCount(QStringLiteral("/static/f.bin")), c.fullRequests);
    if (c.arrives) {
        // Done bytes are the file's listed 421000 bytes, not the size of the frame that carried
        // them.
        EXPECT_EQ(run->bytesDone(), now.size()) << "the figures count the file's own bytes";
    }
    // Only f.bin remains; no patch, copy or part file is left behind.
    EXPECT_EQ(QDir(folder()).entryList(QDir::Files | QDir::Hidden).size(), 1)
        << "temporary files left behind";
}

INSTANTIATE_TEST_SUITE_P(
    Table, FallbackTest,
    testing::Values(
        FallbackCase{"patch", Frame::Good, Frame::Good, true, true, 1, 0, 0, true},
        FallbackCase{"patch_missing", Frame::Missing, Frame::Good, true, true, 1, 1, 0, true},
        FallbackCase{"patch_corrupt", Frame::Corrupt, Frame::Good, true, true, 1, 1, 0, true},
        FallbackCase{"patch_wrong_base", Frame::WrongBase, Frame::Good, true, true, 1, 1, 0, true},
        FallbackCase{"patch_too_large", Frame::TooLarge, Frame::Good, true, true, 1, 1, 0, true},
        FallbackCase{"no_base_on_disk", Frame::Good, Frame::Good, true, false, 0, 1, 0, true},
        FallbackCase{"copy_corrupt", Frame::Missing, Frame::Corrupt, true, true, 1, 1, 1, true},
        FallbackCase{"copy_too_large", Frame::Missing, Frame::TooLarge, true, true, 1, 1, 1, true},
        FallbackCase{"both_missing", Frame::Missing, Frame::Missing, true, true, 1, 1, 1, true},
        FallbackCase{"all_missing", Frame::Missing, Frame::Missing, false, true, 1, 1, 1, false},
        FallbackCase{"patch_good_full_missing", Frame::Good, Frame::Missing, false, true, 1, 0, 0, true}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace

namespace
{

// A run stopped halfway through a large file against nginx (which honours Range): the part that
// arrived stays kept beside the target, and the next run asks only for the rest and takes a 206.
TEST(ResumedRun, ARunStoppedMidFileLeavesThePartAndTheNextRunFetchesOnlyTheRest)
{
    QTemporaryDir served, program;
    // 6 MiB, large enough that at the rate limit below the stop lands mid-body.
    QByteArray big(6 * 1024 * 1024, Qt::Uninitialized);
    // Each byte depends on its position, so a resumed tail joined at the wrong offset would fail
    // the comparison.
    for (qsizetype i = 0; i < big.size(); ++i)
        big[i] = char((i * 131) ^ (i >> 9));
    writeFile(served.filePath(QStringLiteral("static/big.bin")), big);
    writeFile(program.filePath(QStringLiteral("big.bin")), "old");
    const int port = freeLocalPort();
    NginxProcess nginx;
    // A slow line, so that the stop comes while the body arrives.
    ASSERT_TRUE(nginx.start("server { listen 127.0.0.1:" + QByteArray::number(port) + "; root " +
                                served.path().toUtf8() + "; limit_rate 2m; }",
                            port))
        << nginx.errorText().toStdString();
    const QString host = QStringLiteral("127.0.0.1:%1").arg(port);
    Tlistdata record;
    record.tofilename = QStringLiteral("big.bin");
    record.filename = QStringLiteral("big.bin");
    record.size = QString::number(big.size());
    record.sha256 = QString::fromLatin1(QCryptographicHash::hash(big, QCryptographicHash::Sha256).toHex());
    const QString folder = program.path() + QLatin1Char('/');
    auto makeRun = [&] {
        DownloadRun::Setup setup;
        setup.fileHost = host;
        setup.totalSize = big.size();
        setup.fileStallMs = 60000;
        // A fixed clock; this test checks only bytes on disk and on the wire, so the hooks do
        // nothing.
        setup.clock = [] { return qint64(100); };
        setup.workBegin = [](qint64) {};
        setup.work = [](qint64) {};
        // Each run plans anew from the same record, so the second one finds the part the first
        // left behind.
        return std::make_unique<DownloadRun>(run_plan::make({record}, folder, host), setup);
    };

    auto first = makeRun();
    QTimer stopper;
    QObject::connect(&stopper, &QTimer::timeout, [&] {
        // Stops the first run once at least 2 MiB of the body have been reported.
        if (first->lastWorkCount() >= 2 * 1024 * 1024)
            first->stop();
    });
    stopper.start(20);
    first->downloadAll();
    // The timer is stopped before the second run begins.
    stopper.stop();
    EXPECT_TRUE(first->commit().isEmpty());
    ASSERT_TRUE(first->stopped());
    EXPECT_EQ(readFile(folder + QStringLiteral("big.bin")), QByteArray("old"));
    // The kept part is at least the 2 MiB reached before the stop and shorter than the whole file.
    const qint64 kept = QFileInfo(folder + QStringLiteral(".big.bin.part")).size();
    EXPECT_GE(kept, 2 * 1024 * 1024);
    EXPECT_LT(kept, big.size());

    auto second = makeRun();
    second->downloadAll();
    EXPECT_TRUE(second->commit().isEmpty());
    EXPECT_EQ(readFile(folder + QStringLiteral("big.bin")), big);
    // Only the missing tail comes over the network.
    EXPECT_EQ(second->bytesFetched(), big.size() - kept);
    // Done bytes cover the whole file, the kept part included.
    EXPECT_EQ(second->bytesDone(), big.size()) << "the figures count the whole file";
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("big.bin")});
    // nginx logs one line per request, so two lines mean one request per run.
    const QList<QByteArray> log =
        readFile(nginx.prefix() + QStringLiteral("/access.log")).trimmed().split('\n');
    ASSERT_EQ(log.size(), 2);
    // The second request was answered 206 with a body exactly the size of the missing tail.
    EXPECT_TRUE(log.at(1).contains("\" 206 " + QByteArray::number(big.size() - kept) + ' '))
        << log.at(1).toStdString();
}

} // namespace
