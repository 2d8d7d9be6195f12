// A program folder that holds only pavlune.exe becomes a working shell on its own: it fetches
// 7za.dll and cef79.7z from the component server, unpacks, restarts, and shows the web page.
#include "support/release_signing.h"
#include "support/shell_process.h"
#include "support/test_files.h"
#include "support/test_http_server.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace
{

// Processes that run the program folder's pavlune.exe as the shell (not as a runtime helper).
QList<qint64> shellsRunning(const QString &programFolder)
{
    // Scans /proc for processes whose resolved executable is the program folder's pavlune.exe. It
    // skips any whose command line holds "--type=", the switch the runtime adds to its helper
    // copies. The program folder is expected to end with a slash, since the name is appended
    // directly.
    QList<qint64> pids;
    const QString executable = QFileInfo(programFolder + QStringLiteral("pavlune.exe")).canonicalFilePath();
    for (const QFileInfo &entry :
         QDir(QStringLiteral("/proc")).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        // Only numeric entries are processes; names such as "self" fail the conversion and are
        // skipped.
        bool isPid = false;
        const qint64 pid = entry.fileName().toLongLong(&isPid);
        if (!isPid || QFileInfo(entry.filePath() + QStringLiteral("/exe")).canonicalFilePath() != executable)
            continue;
        // The arguments in cmdline are NUL-separated, so the search finds "--type=" in any
        // argument. A process that ended before its cmdline could be opened is not counted.
        QFile commandLine(entry.filePath() + QStringLiteral("/cmdline"));
        if (commandLine.open(QIODevice::ReadOnly) && !commandLine.readAll().contains("--type="))
            pids << pid;
    }
    // The order follows the /proc listing, not the start order.
    return pids;
}

// A missing or unreadable file yields an empty array rather than a failure, so callers compare
// contents without checking existence first.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The trailing slash lets component names be appended directly, as in distFolder + "7za.dll".
const QString distFolder = QStringLiteral(TEST_DIST_DIR) + QLatin1Char('/');

// Two local HTTP servers stand in for the shell's hosts: components serves 7za.dll and cef79.7z,
// and web serves the launch manifest and the page it names. restarted holds the pids of copies the
// shell started itself, which ShellProcess does not own.
class ShellBootstrap : public ::testing::Test
{
protected:
    // Runs before every test, including each forgery case, so every test starts from the build's
    // real components.
    void SetUp() override
    {
        // The tests find the shell's windows and boxes on the X server, so nothing works without a
        // display.
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "these tests need an X server (Xvfb)";
        ASSERT_TRUE(QFile::exists(distFolder + QStringLiteral("7za.dll")) &&
                    QFile::exists(distFolder + QStringLiteral("cef79.7z")))
            << "the build's 7za.dll and cef79.7z are missing in " << TEST_DIST_DIR;
        // These are the paths the shell asks the component host for; the tests that follow count
        // requests on exactly these paths.
        components.serveFile(QStringLiteral("/static/zedurazori/7za.dll"),
                             distFolder + QStringLiteral("7za.dll"));
        components.serveFile(QStringLiteral("/Public/cef79.7z"), distFolder + QStringLiteral("cef79.7z"));
        web.serveBody(QStringLiteral("/app.html"), "<!DOCTYPE html><title>shop</title><p>shop</p>", 200,
                      "text/html; charset=utf-8");
        // The manifest's weburl points back at this same server's /app.html, so a request there
        // proves the restarted copy loaded the page named by the manifest.
        web.serveBody(QStringLiteral("/api/index.php"),
                      QStringLiteral(R"({"version":"260119","isupdate":0,"softname":"shop","weburl":"%1"})")
                          .arg(web.url(QStringLiteral("/app.html")))
                          .toUtf8(),
                      200, "application/json");
    }

    // The restarted copies are found through shellsRunning, not held by a ShellProcess, so they
    // are killed here. Otherwise they would outlive the test.
    void TearDown() override
    {
        for (qint64 pid : restarted)
            ::kill(static_cast<pid_t>(pid), SIGKILL);
    }

    // Both hosts must be set before start, because the process reads its environment when it
    // starts.
    void startAgainst(ShellProcess &shell)
    {
        shell.setEnvironment(QStringLiteral("PAVLUNE_MANIFEST_HOST"), web.host());
        shell.setEnvironment(QStringLiteral("PAVLUNE_COMPONENT_HOST"), components.host());
        shell.start();
    }

    // Waits for the standard error box over the shell's main window, which stays open.
    void waitForErrorBox(ShellProcess &shell, x11::Window &box)
    {
        // Reset first, so a value left over from an earlier call cannot pass the wait at once.
        box = 0;
        // Every poll takes any visible window of the shell narrower than 1000 px as the box, the
        // main window being wider; the last such window wins.
        ASSERT_TRUE(waitUntil(
            [&] {
                for (x11::Window window : x11::visibleWindowsOf(shell.pid())) {
                    if (x11::geometry(window).width() < 1000)
                        box = window;
                }
                return box != 0;
            },
            90s))
            << shell.output().toStdString();
        EXPECT_EQ(x11::title(box), QStringLiteral("Pavlune"))
            << "the standard error box, titled by the application";
    }

    // The error box comes and the shell neither restarts nor ends; closing ends it cleanly.
    void expectErrorBox(ShellProcess &shell)
    {
        x11::Window box = 0;
        // ASSERT inside waitForErrorBox only leaves that helper, so HasFatalFailure stops this
        // caller too.
        waitForErrorBox(shell, box);
        if (HasFatalFailure())
            return;
        // The shell must still be running while the box is up, neither ended nor replaced by a
        // restarted copy.
        EXPECT_TRUE(shell.running()) << "no restart, no end";
        x11::requestClose(box);
        EXPECT_EQ(shell.closeAndWait(), 0);
    }

    // The final library must be absent, and no half-done unpack folder may be left for the next
    // start to mistake for a runtime.
    static void expectNoRuntime(const ShellProcess &shell)
    {
        EXPECT_FALSE(QFile::exists(shell.programFolder() + QStringLiteral("cef79/libcef.dll")));
        EXPECT_FALSE(QFileInfo::exists(shell.programFolder() + QStringLiteral("cef79.unpacking")));
    }

    // The next start, with the good archive served, bootstraps again and restarts into the runtime.
    void expectTheNextStartRecovers(ShellProcess &shell)
    {
        serveTheMakersComponents();
        // The count before the start lets the check below require exactly one new archive fetch.
        const int fetched = components.requestCount(QStringLiteral("/Public/cef79.7z"));
        shell.setFileSizeLimit(0);
        startAgainst(shell);
        // The first copy ends with 0 once it has started the restarted copy.
        EXPECT_EQ(shell.waitForExit(120s), 0) << shell.output().toStdString();
        EXPECT_EQ(components.requestCount(QStringLiteral("/Public/cef79.7z")), fetched + 1)
            << "bootstrapped again";
        // The library must match the build's byte for byte, not merely exist.
        EXPECT_EQ(readAll(shell.programFolder() + QStringLiteral("cef79/libcef.dll")),
                  readAll(distFolder + QStringLiteral("cef79/libcef.dll")));
        EXPECT_FALSE(QFileInfo::exists(shell.programFolder() + QStringLiteral("cef79.unpacking")));
        // The restarted copy appears shortly after the first ends; it is recorded so TearDown
        // kills it.
        waitUntil([&] { return !shellsRunning(shell.programFolder()).isEmpty(); }, 60s);
        restarted = shellsRunning(shell.programFolder());
    }

    // The build's components with the maker's signatures, whatever an attack served before.
    void serveTheMakersComponents()
    {
        // For each component, the build's file goes on its server path and a signature over its
        // bytes under its own name goes on path + ".minisig". This replaces any forged body or
        // signature a case set earlier.
        for (const QString &name : {QStringLiteral("7za.dll"), QStringLiteral("cef79.7z")}) {
            const QString path = name == QLatin1String("7za.dll")
                                     ? QStringLiteral("/static/zedurazori/7za.dll")
                                     : QStringLiteral("/Public/cef79.7z");
            components.serveFile(path, distFolder + name);
            components.serveBody(path + QStringLiteral(".minisig"),
                                 release_signing::fileSignature(readAll(distFolder + name), name));
        }
    }

    // Serves the components, counts requests per path and signs by default.
    TestHttpServer components;
    TestHttpServer web;
    QList<qint64> restarted;
};

// The whole first-run path: fetch, verify, unpack, restart, then load the page with no second
// fetch.
TEST_F(ShellBootstrap, AnEmptyProgramFolderFetchesUnpacksAndRestartsIntoTheWebApplication)
{
    // Absent gives a program folder with pavlune.exe and no runtime.
    ShellProcess shell(ShellProcess::Runtime::Absent);
    QTemporaryDir logDir;
    // A log folder of the test's own, so the lines of both copies can be read afterwards.
    shell.setEnvironment(QStringLiteral("QUORVEL_LOG_DIR"), logDir.path());
    shell.setEnvironment(QStringLiteral("PAVLUNE_MANIFEST_HOST"), web.host());
    shell.setEnvironment(QStringLiteral("PAVLUNE_COMPONENT_HOST"), components.host());
    shell.start();
    // The first copy shows its main window before it starts the bootstrap.
    ASSERT_NE(shell.waitForMainWindow(), 0u) << shell.output().toStdString();

    // The first copy fetches both components, unpacks and ends after starting a new copy.
    EXPECT_EQ(shell.waitForExit(120s), 0) << shell.output().toStdString();
    // Exactly one request each: no retry and no duplicate fetch.
    EXPECT_EQ(components.requestCount(QStringLiteral("/static/zedurazori/7za.dll")), 1);
    EXPECT_EQ(components.requestCount(QStringLiteral("/Public/cef79.7z")), 1);
    EXPECT_TRUE(QFile::exists(shell.programFolder() + QStringLiteral("cef79/libcef.dll")));
    // The archive is not removed after unpacking.
    EXPECT_TRUE(QFile::exists(shell.programFolder() + QStringLiteral("cef79.7z"))) << "the archive stays";

    // The restarted copy finds the runtime and shows the web application.
    ASSERT_TRUE(waitUntil([&] { return !shellsRunning(shell.programFolder()).isEmpty(); }, 60s));
    // Recorded so TearDown can kill the copy if closing below fails.
    restarted = shellsRunning(shell.programFolder());
    // A request for /app.html can only come from the restarted copy, which has the runtime.
    EXPECT_TRUE(waitUntil([&] { return web.requestCount(QStringLiteral("/app.html")) >= 1; }, 90s))
        << "the restarted shell did not load the web application";
    // Still one archive request: the restarted copy finds the runtime and does not bootstrap
    // again.
    EXPECT_EQ(components.requestCount(QStringLiteral("/Public/cef79.7z")), 1) << "no second bootstrap";

    // Close it as a user would, asking again if a request goes unseen while the window settles.
    EXPECT_TRUE(waitUntil(
        [&] {
            // Asks every visible window of every running copy to close, then gives them 5 s to
            // end. A close request lost while the window settles is repeated by the outer 60 s
            // wait.
            for (qint64 pid : shellsRunning(shell.programFolder())) {
                for (x11::Window window : x11::visibleWindowsOf(pid))
                    x11::requestClose(window);
            }
            return waitUntil([&] { return shellsRunning(shell.programFolder()).isEmpty(); }, 5s);
        },
        60s));

    // Both copies wrote into the same log: each download, the unpack, and two starts.
    const QByteArray log = readFile(logDir.filePath(QStringLiteral("pavlune.log")));
    // Two start lines: one from the first copy and one from the restarted copy.
    EXPECT_EQ(log.count("quorvel.start: start pavlune"), 2) << log.toStdString();
    // For each component, the log names both the download and the fetch of its .minisig signature,
    // each with status 200.
    for (const QString &path :
         {QStringLiteral("/static/zedurazori/7za.dll"), QStringLiteral("/Public/cef79.7z")}) {
        EXPECT_TRUE(
            log.contains("quorvel.download: download " + components.url(path).toUtf8() + " status 200, "));
        EXPECT_TRUE(log.contains("quorvel.download: signature " + components.url(path).toUtf8() +
                                 ".minisig status 200"));
    }
    EXPECT_TRUE(log.contains("quorvel.bootstrap: unpacked cef79.7z in "));
}

// The component host refuses connections, so 7za.dll never arrives and unpacking fails for want of
// it.
TEST_F(ShellBootstrap, WithoutNetworkAndWithout7zaTheErrorIsShownAndNothingRestarts)
{
    ShellProcess shell(ShellProcess::Runtime::Absent);
    QTemporaryDir logDir;
    shell.setEnvironment(QStringLiteral("QUORVEL_LOG_DIR"), logDir.path());
    shell.setEnvironment(QStringLiteral("PAVLUNE_MANIFEST_HOST"), web.host());
    {
        // The server lives only inside this block. Its port, read while it existed, has nothing
        // listening once it is gone, so connections there are refused.
        TestHttpServer closed; // a port with nothing listening once it is gone
        shell.setEnvironment(QStringLiteral("PAVLUNE_COMPONENT_HOST"), closed.host());
    }
    shell.start();
    // The window comes before the failure, and the box then appears over it.
    ASSERT_NE(shell.waitForMainWindow(), 0u) << shell.output().toStdString();

    x11::Window box = 0;
    waitForErrorBox(shell, box);
    if (HasFatalFailure())
        return;
    // Nothing was fetched and nothing was unpacked.
    EXPECT_FALSE(QFile::exists(shell.programFolder() + QStringLiteral("7za.dll")));
    EXPECT_FALSE(QFile::exists(shell.programFolder() + QStringLiteral("cef79")));
    EXPECT_TRUE(shell.running()) << "no restart, no end";
    // Exactly one copy, the original: no restarted copy joined it.
    EXPECT_EQ(shellsRunning(shell.programFolder()).size(), 1);
    x11::requestClose(box);
    EXPECT_EQ(shell.closeAndWait(), 0);

    const QByteArray log = readFile(logDir.filePath(QStringLiteral("pavlune.log")));
    // Status 0 with 0 bytes is how the log reports a connection that never got an answer.
    EXPECT_TRUE(log.contains("network error (status 0, 0 bytes in ")) << log.toStdString();
    EXPECT_TRUE(log.contains("quorvel.bootstrap: unpacking cef79.7z failed - Error loading library 7za.dll"));
    EXPECT_TRUE(log.contains("quorvel.box: error box shown: Pavlune - Error loading library 7za.dll"));
}

// The archive stalls half-way and the window is closed during the transfer; no archive, runtime or
// temporary file may remain.
TEST_F(ShellBootstrap, ClosingTheWindowDuringADownloadEndsCleanly)
{
    // The runtime archive stalls half-way; the user closes the window meanwhile.
    QFile archive(QStringLiteral(TEST_DIST_DIR "/cef79.7z"));
    ASSERT_TRUE(archive.open(QIODevice::ReadOnly));
    const QByteArray body = archive.readAll();
    // Sends half the bytes, for example 5 MB of a 10 MB archive, then holds the connection for 5
    // minutes, far longer than the test takes to close.
    components.serveStall(QStringLiteral("/Public/cef79.7z"), body, body.size() / 2, std::chrono::minutes(5));
    ShellProcess shell(ShellProcess::Runtime::Absent);
    shell.setEnvironment(QStringLiteral("PAVLUNE_MANIFEST_HOST"), web.host());
    shell.setEnvironment(QStringLiteral("PAVLUNE_COMPONENT_HOST"), components.host());
    shell.start();
    ASSERT_NE(shell.waitForMainWindow(), 0u) << shell.output().toStdString();
    // Waiting for the archive request makes sure the close falls inside the download, not before
    // it.
    ASSERT_TRUE(
        waitUntil([&] { return components.requestCount(QStringLiteral("/Public/cef79.7z")) >= 1; }, 60s));

    EXPECT_EQ(shell.closeAndWait(), 0) << shell.output().toStdString();
    EXPECT_FALSE(QFile::exists(shell.programFolder() + QStringLiteral("cef79.7z")))
        << "no half-written archive";
    EXPECT_FALSE(QFile::exists(shell.programFolder() + QStringLiteral("cef79")));
    // Hidden files are included, so a dot-named partial download shows up in the list.
    QStringList left = QDir(shell.programFolder()).entryList(QDir::Files | QDir::Hidden);
    // What arrived may be kept for the next start to ask only for the rest, never more than came.
    if (left.removeAll(QStringLiteral(".cef79.7z.part")) > 0) {
        EXPECT_LE(QFileInfo(shell.programFolder() + QStringLiteral(".cef79.7z.part")).size(),
                  body.size() / 2);
    }
    // Its record file may stay beside the partial download.
    left.removeAll(QStringLiteral(".cef79.7z.part.record"));
    // entryList sorts by name by default. 7za.dll and its signature finished before the archive
    // stalled, so they stay.
    EXPECT_EQ(left, QStringList({QStringLiteral("7za.dll"), QStringLiteral("7za.dll.minisig"),
                                 QStringLiteral("pavlune.exe")}))
        << "no temporary file";
    // Closing during the download must not start a new copy.
    EXPECT_TRUE(shellsRunning(shell.programFolder()).isEmpty()) << "no restart";
}

// A damaged archive fails the bootstrap. The next start, served the good archive, fetches it again
// and succeeds.
TEST_F(ShellBootstrap, ACorruptRuntimeArchiveShowsTheErrorLeavesNoRuntimeAndTheNextStartBootstrapsAgain)
{
    // Bytes 100 to 199 are inverted bit by bit; the size check keeps those indices inside the
    // archive.
    QByteArray corrupt = readAll(distFolder + QStringLiteral("cef79.7z"));
    ASSERT_GT(corrupt.size(), 1000);
    for (int i = 100; i < 200; ++i)
        corrupt[i] = char(~corrupt[i]);
    components.serveBody(QStringLiteral("/Public/cef79.7z"), corrupt);
    ShellProcess shell(ShellProcess::Runtime::Absent);
    startAgainst(shell);
    ASSERT_NE(shell.waitForMainWindow(), 0u) << shell.output().toStdString();

    expectErrorBox(shell);
    expectNoRuntime(shell);
    expectTheNextStartRecovers(shell);
}

// A file size limit makes the unpack's biggest write fail the way a full disk would.
TEST_F(ShellBootstrap, AFailedWriteDuringTheUnpackShowsTheErrorLeavesNoRuntimeAndTheNextStartBootstrapsAgain)
{
    // Room for both downloads, not for the runtime library: its write fails half-way, as on a full disk.
    const qint64 downloads = std::max(QFileInfo(distFolder + QStringLiteral("7za.dll")).size(),
                                      QFileInfo(distFolder + QStringLiteral("cef79.7z")).size());
    // The limit lies half-way between the larger download and the library. For example, 5 MB and
    // 100 MB give 52.5 MB: each download fits, and the library's write stops part-way.
    const qint64 runtime = QFileInfo(distFolder + QStringLiteral("cef79/libcef.dll")).size();
    // Without this ordering the limit could block a download, or let the library through.
    ASSERT_LT(downloads, runtime);
    ShellProcess shell(ShellProcess::Runtime::Absent);
    shell.setFileSizeLimit((downloads + runtime) / 2);
    startAgainst(shell);
    ASSERT_NE(shell.waitForMainWindow(), 0u) << shell.output().toStdString();

    expectErrorBox(shell);
    expectNoRuntime(shell);
    expectTheNextStartRecovers(shell);
}

// SIGKILL during the unpack leaves a partial unpack folder, and the next start must throw it away
// and bootstrap afresh.
TEST_F(ShellBootstrap, AShellKilledDuringTheUnpackLeavesNoRuntimeAndTheNextStartRecovers)
{
    // A runtime archive whose unpacking takes a while: the library and 60 MB of resources.
    QTemporaryDir source;
    // A large archive, the library plus a 60 MB zero-filled resources.pak, keeps the unpack
    // running long enough to be caught in progress.
    ASSERT_TRUE(QFile::copy(distFolder + QStringLiteral("cef79/libcef.dll"),
                            source.filePath(QStringLiteral("libcef.dll"))));
    QFile resources(source.filePath(QStringLiteral("resources.pak")));
    ASSERT_TRUE(resources.open(QIODevice::WriteOnly) && resources.resize(60 * 1000 * 1000));
    resources.close();
    const QString archive = source.filePath(QStringLiteral("big.7z"));
    // Building the archive needs the 7z command on PATH.
    const QString sevenZip = QStandardPaths::findExecutable(QStringLiteral("7z"));
    ASSERT_FALSE(sevenZip.isEmpty()) << "the 7z tool is missing";
    QProcess pack;
    pack.setWorkingDirectory(source.path());
    // -mx=1 packs quickly; the zeros compress well, but unpacking still writes all 60 MB.
    pack.start(sevenZip, {QStringLiteral("a"), QStringLiteral("-mx=1"), archive, QStringLiteral("libcef.dll"),
                          QStringLiteral("resources.pak")});
    ASSERT_TRUE(pack.waitForFinished(120000) && pack.exitCode() == 0) << pack.readAll().toStdString();
    components.serveFile(QStringLiteral("/Public/cef79.7z"), archive);

    ShellProcess shell(ShellProcess::Runtime::Absent);
    startAgainst(shell);
    // The kill is aimed at the moment resources.pak appears in the unpack folder.
    const QString unpacking = shell.programFolder() + QStringLiteral("cef79.unpacking/resources.pak");
    bool seen = false;
    // Up to 600000 checks 200 µs apart, ending early if the shell ends on its own. The short sleep
    // lets the kill land while the file is still being written.
    for (int i = 0; i < 600000 && !seen && shell.running(); ++i) {
        seen = QFileInfo::exists(unpacking);
        if (!seen)
            ::usleep(200);
    }
    ASSERT_TRUE(seen) << shell.output().toStdString();
    ::kill(static_cast<pid_t>(shell.pid()), SIGKILL);
    shell.waitForExit(30s);

    EXPECT_FALSE(QFile::exists(shell.programFolder() + QStringLiteral("cef79/libcef.dll")));
    // The leftover unpack folder shows the unpack had begun and was never moved into place.
    EXPECT_TRUE(QFileInfo::exists(shell.programFolder() + QStringLiteral("cef79.unpacking")))
        << "the kill came after the unpack";
    expectTheNextStartRecovers(shell);
    // Nothing from the killed unpack may reach the final runtime folder.
    EXPECT_FALSE(QFileInfo::exists(shell.programFolder() + QStringLiteral("cef79/resources.pak")))
        << "nothing of the cut-off unpack";
}

// What an attacker on the shop's network (or a program that wrote into the program folder) can
// offer as a component: each is refused before it is loaded or unpacked, nothing of it stays, the
// error box comes, and the shell does not restart.
struct ForgedComponentCase {
    // Also the test's name suffix, set by the naming lambda of the instantiation.
    const char *name;
    // Runs before the shell starts. It can change what the component server offers, or write files
    // into the program folder.
    std::function<void(TestHttpServer &components, const QString &programFolder)> forge;
    // For planted cases, the refusal must appear in the shell's output, and the file must be gone
    // afterwards.
    const char *refused; // the component the log names as refused; nullptr: refused on download
};

// Reuses the bootstrap fixture's servers and helpers, one test run per forged case.
class ShellBootstrapForgery : public ShellBootstrap, public ::testing::WithParamInterface<ForgedComponentCase>
{
};

TEST_P(ShellBootstrapForgery, IsRefusedAndNothingOfItIsUsed)
{
    ShellProcess shell(ShellProcess::Runtime::Absent);
    // The forgery runs before startAgainst, so planted files and forged bodies are in place when
    // the shell first looks.
    GetParam().forge(components, shell.programFolder());
    startAgainst(shell);
    ASSERT_NE(shell.waitForMainWindow(), 0u) << shell.output().toStdString();

    expectErrorBox(shell);
    expectNoRuntime(shell);
    // A refused component must never lead to a restart.
    EXPECT_TRUE(shellsRunning(shell.programFolder()).isEmpty()) << "no restart";
    const QString output = shell.output();
    if (GetParam().refused) {
        EXPECT_TRUE(output.contains(QStringLiteral("refused %1").arg(QLatin1String(GetParam().refused))))
            << output.toStdString();
        EXPECT_FALSE(QFile::exists(shell.programFolder() + QLatin1String(GetParam().refused)))
            << "the refused component is removed";
    }
    // Whatever was offered, no library that is not the maker's is in the folder afterwards.
    const QString library = shell.programFolder() + QStringLiteral("7za.dll");
    // A library may stay only if it is byte-equal to the build's own.
    if (QFile::exists(library)) {
        EXPECT_EQ(readAll(library), readAll(distFolder + QStringLiteral("7za.dll")));
    }
    // Every case ends by proving that the next start, given the real components, recovers.
    expectTheNextStartRecovers(shell);
}

namespace forge
{
// Flips the lowest bit of the middle byte, for example 0x41 to 0x40. The size stays the same, so
// only the signature check can tell the file apart.
QByteArray altered(const QString &path)
{
    QByteArray bytes = readAll(path);
    bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 1);
    return bytes;
}

// ASSERT in a void helper only leaves the helper, and the test then goes on without the planted
// file.
void plant(const QString &programFolder, const QString &name, const QByteArray &bytes)
{
    QFile file(programFolder + name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}
} // namespace forge

INSTANTIATE_TEST_SUITE_P(
    Attacks, ShellBootstrapForgery,
    ::testing::Values(
        ForgedComponentCase{"library_altered",
                            [](TestHttpServer &components, const QString &) {
                                // A valid signature of the genuine library, served next to altered
                                // bytes.
                                const QString path = distFolder + QStringLiteral("7za.dll");
                                components.serveBody(
                                    QStringLiteral("/static/zedurazori/7za.dll.minisig"),
                                    release_signing::fileSignature(readAll(path), QStringLiteral("7za.dll")));
                                components.serveBody(QStringLiteral("/static/zedurazori/7za.dll"),
                                                     forge::altered(path));
                            },
                            nullptr},
        ForgedComponentCase{"library_unsigned",
                            [](TestHttpServer &components, const QString &) { components.setSigning(false); },
                            nullptr},
        ForgedComponentCase{"library_signed_by_another_key",
                            [](TestHttpServer &components, const QString &) {
                                // Genuine bytes under a genuine name, but signed with a key other
                                // than the maker's.
                                components.serveBody(QStringLiteral("/static/zedurazori/7za.dll.minisig"),
                                                     release_signing::fileSignature(
                                                         readAll(distFolder + QStringLiteral("7za.dll")),
                                                         QStringLiteral("7za.dll"),
                                                         release_signing::strangerKey()));
                            },
                            nullptr},
        ForgedComponentCase{"archive_offered_as_library",
                            [](TestHttpServer &components, const QString &) {
                                // Real maker's bytes, the archive's, offered on the library's path
                                // with a signature made for the name cef79.7z.
                                components.serveFile(QStringLiteral("/static/zedurazori/7za.dll"),
                                                     distFolder + QStringLiteral("cef79.7z"));
                                components.signAs(QStringLiteral("/static/zedurazori/7za.dll"),
                                                  QStringLiteral("cef79.7z"));
                            },
                            nullptr},
        ForgedComponentCase{"archive_altered",
                            [](TestHttpServer &components, const QString &) {
                                // The same trick as library_altered, applied to the archive.
                                const QString path = distFolder + QStringLiteral("cef79.7z");
                                components.serveBody(QStringLiteral("/Public/cef79.7z.minisig"),
                                                     release_signing::fileSignature(
                                                         readAll(path), QStringLiteral("cef79.7z")));
                                components.serveBody(QStringLiteral("/Public/cef79.7z"),
                                                     forge::altered(path));
                            },
                            nullptr},
        ForgedComponentCase{"library_planted_in_the_folder",
                            [](TestHttpServer &components, const QString &programFolder) {
                                // The build's exact library is placed in the folder while the
                                // server answers 404 for it; the log must name 7za.dll as refused.
                                forge::plant(programFolder, QStringLiteral("7za.dll"),
                                             readAll(distFolder + QStringLiteral("7za.dll")));
                                components.serveStatus(QStringLiteral("/static/zedurazori/7za.dll"), 404);
                            },
                            "7za.dll"},
        ForgedComponentCase{"archive_planted_in_the_folder",
                            [](TestHttpServer &components, const QString &programFolder) {
                                // The build's archive is placed in the folder while the server
                                // answers 404 for it; the refusal must name cef79.7z.
                                forge::plant(programFolder, QStringLiteral("cef79.7z"),
                                             readAll(distFolder + QStringLiteral("cef79.7z")));
                                components.serveStatus(QStringLiteral("/Public/cef79.7z"), 404);
                            },
                            "cef79.7z"}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
