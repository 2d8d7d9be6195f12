// The updater refresh of the show sequence, with real processes: a running update.exe of any
// letter case is ended and the program folder's update.exe replaced by the announced one.
#include "layers/os/file_version.h"
#include "support/release_signing.h"
#include "support/shell_process.h"
#include "support/test_http_server.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace
{

// Each test gets a new fixture, so the server's routes and request counts, the fake updater's
// folder and its process start empty. Within one test, though, they carry from one step to the
// next.
class ShellUpdaterRefresh : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The shell must put up a real main window, so the test stops here at once rather than
        // waiting out every later timeout.
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "these tests need an X server (Xvfb)";
        server.serveFile(QStringLiteral("/files/update.exe"), QStringLiteral(TEST_DIST_DIR "/update.exe"));
        // Only the shell's show sequence asks for this page. A request for it tells a test that
        // the shell got past the updater step.
        server.serveBody(QStringLiteral("/app.html"), "<!DOCTYPE html><p>shop</p>", 200, "text/html");
    }

    // isupupdate asks for the updater refresh and updateversion names the version announced.
    // isupdate stays 0 in every test. downupdateurl and weburl both point back at this server, so
    // every fetch the shell makes can be counted.
    void serveManifest(int isupupdate, const QString &updateversion)
    {
        // The integer fills %1 first. The three-string arg() then fills %2, %3 and %4 in a single
        // pass, so a % inside a URL is never taken as a marker.
        server.serveBody(
            QStringLiteral("/api/index.php"),
            QStringLiteral(R"({"version":"260119","isupdate":0,"isupupdate":%1,"updateversion":"%2",
                             "downupdateurl":"%3","softname":"shop","weburl":"%4"})")
                .arg(isupupdate)
                .arg(updateversion, server.url(QStringLiteral("/files/update.exe")),
                     server.url(QStringLiteral("/app.html")))
                .toUtf8(),
            200, "application/json");
    }

    // A running program whose file is named like the updater, in another letter case.
    void startFakeUpdater()
    {
        // /bin/sleep is copied under the upper-case name into a folder other than the program
        // folder. Ending it therefore shows that the match ignores letter case and where the file
        // lives. QFile::copy fails if the target exists, which is why the loop test removes the
        // copy after each round.
        ASSERT_TRUE(
            QFile::copy(QStringLiteral("/bin/sleep"), otherFolder.filePath(QStringLiteral("UPDATE.EXE"))));
        // Sleeping 600 seconds outlasts every wait in these tests, so the process ends only if
        // something ends it.
        fakeUpdater.start(otherFolder.filePath(QStringLiteral("UPDATE.EXE")), {QStringLiteral("600")});
        ASSERT_TRUE(fakeUpdater.waitForStarted(10000));
    }

    // Plain text carries no version information, so the updater in the folder cannot read as the
    // announced version. The first test then expects it to be replaced.
    void writeOldUpdater(const QString &programFolder)
    {
        // programFolder() is joined with the file name directly, so it ends in a separator.
        QFile old(programFolder + QStringLiteral("update.exe"));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("an updater without version information");
    }

    TestHttpServer server;
    QTemporaryDir otherFolder;
    QProcess fakeUpdater;
};

TEST_F(ShellUpdaterRefresh, AnotherVersionEndsRunningUpdatersAndReplacesTheFile)
{
    serveManifest(1, QStringLiteral("1.0.0.5"));
    startFakeUpdater();
    ShellProcess shell;
    // The old updater is written after the ShellProcess exists, since that creates the folder, and
    // before start(), so the shell finds it there at launch.
    writeOldUpdater(shell.programFolder());
    // The shell fetches its manifest from this host, which here is the test server.
    shell.setEnvironment(QStringLiteral("PAVLUNE_MANIFEST_HOST"), server.host());
    shell.start();
    // A window id of 0 means no main window appeared. The shell's output is printed to help find
    // out why.
    ASSERT_NE(shell.waitForMainWindow(), 0u) << shell.output().toStdString();
    // The fake updater only finishes when something kills it, so finishing within 60 s means the
    // shell ended it.
    EXPECT_TRUE(fakeUpdater.waitForFinished(60000)) << "the running UPDATE.EXE was not ended";
    ASSERT_TRUE(
        waitUntil([&] { return server.requestCount(QStringLiteral("/files/update.exe")) >= 1; }, 60s));
    // The version is polled rather than checked once, because the file may be put in place some
    // time after its download is counted.
    EXPECT_TRUE(waitUntil(
        [&] { return FileVersionText(shell.programFolder() + QStringLiteral("update.exe")) == "1.0.0.5"; },
        60s));
    // Runnable from the moment the new version is in place.
    EXPECT_TRUE(QFileInfo(shell.programFolder() + QStringLiteral("update.exe")).isExecutable());
    // The show sequence goes on to the web application.
    EXPECT_TRUE(waitUntil([&] { return server.requestCount(QStringLiteral("/app.html")) >= 1; }, 60s));
    EXPECT_EQ(shell.closeAndWait(), 0);
}

// Whoever answers downupdateurl on the shop's network: an updater that is not the one the maker
// signed as update.exe is never put in place, and the start goes on.
TEST_F(ShellUpdaterRefresh, AnUpdaterTheMakerDidNotSignIsNotPutInPlace)
{
    // The real updater's bytes are signed as update.exe first. Then one bit in the middle byte is
    // flipped, so the signature served is a valid one for other bytes.
    QFile real(QStringLiteral(TEST_DIST_DIR "/update.exe"));
    ASSERT_TRUE(real.open(QIODevice::ReadOnly));
    QByteArray forged = real.readAll();
    // The signature is served beside the file, under the file's path with .minisig added.
    server.serveBody(QStringLiteral("/files/update.exe.minisig"),
                     release_signing::fileSignature(forged, QStringLiteral("update.exe")));
    // XOR with 1 flips only the lowest bit. For example, a 1000-byte file would change at byte
    // 500.
    forged[forged.size() / 2] = char(forged[forged.size() / 2] ^ 1);
    // This replaces the route set up in SetUp, so the shell downloads the forged bytes.
    server.serveBody(QStringLiteral("/files/update.exe"), forged);
    serveManifest(1, QStringLiteral("1.0.0.5"));
    ShellProcess shell;
    writeOldUpdater(shell.programFolder());
    shell.setEnvironment(QStringLiteral("PAVLUNE_MANIFEST_HOST"), server.host());
    shell.start();
    ASSERT_NE(shell.waitForMainWindow(), 0u) << shell.output().toStdString();
    EXPECT_TRUE(waitUntil([&] { return server.requestCount(QStringLiteral("/app.html")) >= 1; }, 60s))
        << "the show sequence goes on";
    // Exactly one download is counted: the shell is expected to fetch once and not retry.
    EXPECT_EQ(server.requestCount(QStringLiteral("/files/update.exe")), 1);
    QFile kept(shell.programFolder() + QStringLiteral("update.exe"));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("an updater without version information"));
    // Any other file whose name begins with update.exe, hidden ones included, would break this
    // equality.
    EXPECT_EQ(
        QDir(shell.programFolder()).entryList({QStringLiteral("update.exe*")}, QDir::Files | QDir::Hidden),
        QStringList{QStringLiteral("update.exe")})
        << "nothing of the forged updater stays";
    EXPECT_EQ(shell.closeAndWait(), 0);
}

// There are two rounds. In one, the announced version equals the installed updater. In the other,
// no refresh is asked while an unversioned file sits in place. In both, the file and the running
// UPDATE.EXE must stay as they were.
TEST_F(ShellUpdaterRefresh, TheSameVersionOrNoRequestLeavesEverythingAlone)
{
    for (const auto &[isupupdate, version] :
         {std::pair{1, QStringLiteral("1.0.0.5")}, std::pair{0, QStringLiteral("9.9.9.9")}}) {
        serveManifest(isupupdate, version);
        startFakeUpdater();
        // The server lives across both rounds, so the page count is cumulative and each round
        // measures against its own starting value.
        const int pagesBefore = server.requestCount(QStringLiteral("/app.html"));
        ShellProcess shell;
        // With isupupdate 1, the build's updater is already in place at the announced version, so
        // nothing is due.
        if (isupupdate == 1)
            ASSERT_TRUE(QFile::copy(QStringLiteral(TEST_DIST_DIR "/update.exe"),
                                    shell.programFolder() + QStringLiteral("update.exe")));
        else
            writeOldUpdater(shell.programFolder());
        // The bytes before the start are kept for comparison. They are empty if the file cannot be
        // opened.
        const QByteArray before = [&] {
            QFile file(shell.programFolder() + QStringLiteral("update.exe"));
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        }();
        shell.setEnvironment(QStringLiteral("PAVLUNE_MANIFEST_HOST"), server.host());
        shell.start();
        ASSERT_NE(shell.waitForMainWindow(), 0u);
        // A new page request shows that the shell is past the updater step, so the checks below
        // are not made too early.
        ASSERT_TRUE(
            waitUntil([&] { return server.requestCount(QStringLiteral("/app.html")) > pagesBefore; }, 60s));
        // The download count is cumulative, so a download in either round makes this fail.
        EXPECT_EQ(server.requestCount(QStringLiteral("/files/update.exe")), 0) << "isupupdate " << isupupdate;
        EXPECT_EQ(fakeUpdater.state(), QProcess::Running) << "isupupdate " << isupupdate;
        QFile after(shell.programFolder() + QStringLiteral("update.exe"));
        ASSERT_TRUE(after.open(QIODevice::ReadOnly));
        EXPECT_EQ(after.readAll(), before);
        EXPECT_EQ(shell.closeAndWait(), 0);
        // The fake updater is ended and its file removed, so the next round's QFile::copy and
        // start succeed.
        fakeUpdater.kill();
        fakeUpdater.waitForFinished(10000);
        QFile::remove(otherFolder.filePath(QStringLiteral("UPDATE.EXE")));
    }
}

} // namespace
