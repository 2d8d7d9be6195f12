/*
 * Starts the built update.exe as its own process against a local HTTP server, or against nginx in
 * one test, and drives it from outside. Each test finds the updater's window with xdotool, clicks
 * its button at a fixed position in that window, and then checks the program folder, the logs, the
 * running shells or the server's requests. The list and file hosts reach the updater through
 * UPDATE_LIST_HOST and UPDATE_FILE_HOST. QT_QPA_PLATFORM is removed from the child's environment
 * so that it opens a window on the X display that xdotool can see.
 */
#include "support/local_peer.h"
#include "support/nginx_process.h"
#include "support/shell_process.h"
#include "support/test_files.h"
#include "support/test_http_server.h"
#include "support/wait_until.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>

namespace
{

QString runTool(const QString &program, const QStringList &arguments)
{
    QProcess tool;
    tool.start(program, arguments);
    // A tool that runs past 30 s gives an empty result, the same as one that prints nothing, so
    // callers treat both as "not yet".
    if (!tool.waitForFinished(30000))
        return QString();
    return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
}

// The first visible window of a process, as xdotool finds it; empty while it has none.
QString visibleWindowOf(const QString &xdotool, qint64 pid)
{
    // xdotool prints one window id per line, and only the first is kept.
    return runTool(xdotool, {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                             QStringLiteral("--pid"), QString::number(pid)})
        .section(QLatin1Char('\n'), 0, 0);
}

// The real update.exe, started from a copy of the program folder, is killed while a file's body
// is halfway in: the file it was replacing must still be the old one, whole.
TEST(UpdaterProcess, KilledMidFileLeavesTheOldFileWhole)
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "no X server (run under Xvfb)";
    const QString xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
    ASSERT_FALSE(xdotool.isEmpty()) << "xdotool is needed to click the updater's button (package xdotool)";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.path() + QLatin1Char('/');
    // update.exe is copied alone into a fresh folder, so the run can touch only this test's files.
    ASSERT_TRUE(
        QFile::copy(QStringLiteral(TEST_DIST_DIR "/update.exe"), folder + QStringLiteral("update.exe")))
        << "update.exe missing from " TEST_DIST_DIR;

    const QByteArray oldBody(300000, 'o');
    writeFile(folder + QStringLiteral("big.bin"), oldBody);
    TestHttpServer server;
    const QByteArray newBody(2000000, 'n');
    server.serveBody(
        QStringLiteral("/api/index.php"),
        R"({"status":1,"updatelist":[{"tofilename":"big.bin","filename":"big.bin","size":"2000000","sha256":")" +
            QCryptographicHash::hash(newBody, QCryptographicHash::Sha256).toHex() + R"("}]})");
    // The first 1000000 bytes are sent, then the rest is held back for 120 s, which outlasts the
    // test.
    server.serveStall(QStringLiteral("/static/big.bin"), newBody, 1000000, std::chrono::seconds(120));

    QProcess updater;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("UPDATE_LIST_HOST"), server.host());
    environment.insert(QStringLiteral("UPDATE_FILE_HOST"), server.host());
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    updater.setProcessEnvironment(environment);
    updater.setWorkingDirectory(QDir::tempPath());
    updater.start(folder + QStringLiteral("update.exe"), {});
    ASSERT_TRUE(updater.waitForStarted(30000)) << "update.exe could not be started";

    QString window;
    // The window is polled for because the updater needs time to start and show it.
    ASSERT_TRUE(waitUntil(
        [&] {
            window = visibleWindowOf(xdotool, updater.processId());
            return !window.isEmpty();
        },
        std::chrono::seconds(60)))
        << "the updater window did not appear";
    // The new body streams into a file the updater holds open in the program folder (perhaps an
    // unnamed one); the run is halfway once that file holds the part sent before the stall.
    const auto bodyStarted = [&] {
        const QString fds = QStringLiteral("/proc/%1/fd").arg(updater.processId());
        // Each entry in /proc/<pid>/fd is a link to a file the updater has open. file_size follows
        // the link, so the size is that of the open file even if it has no name in the folder.
        for (const QString &fd : QDir(fds).entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
            const QString path = fds + QLatin1Char('/') + fd;
            std::error_code error;
            const auto target = std::filesystem::read_symlink(path.toStdString(), error);
            const auto size = std::filesystem::file_size(path.toStdString(), error);
            // The 1000000-byte threshold equals what the server sends before the stall, so true
            // means every byte sent so far has been written.
            if (!error && QString::fromStdString(target.string()).startsWith(dir.path()) && size >= 1000000)
                return true;
        }
        return false;
    };
    ASSERT_TRUE(waitUntil(
        [&] {
            // The click is repeated only while big.bin has not been requested, so a late click
            // cannot start a second run.
            if (server.requestCount(QStringLiteral("/static/big.bin")) == 0)
                runTool(xdotool, {QStringLiteral("mousemove"), QStringLiteral("--window"), window,
                                  QStringLiteral("476"), QStringLiteral("307"), QStringLiteral("click"),
                                  QStringLiteral("1")});
            return bodyStarted();
        },
        std::chrono::seconds(60)))
        << "the run did not start streaming big.bin; requests: "
        << server.requestCount(QStringLiteral("/static/big.bin")) << ", folder: "
        << QDir(folder).entryList(QDir::Files | QDir::Hidden).join(QLatin1Char(' ')).toStdString();
    // The server holds the rest back for two minutes, so no condition marks "further along":
    // half a second more lets the updater write what it has buffered, and a run that touched the
    // old file before its body were whole would have done so by the kill.
    QThread::msleep(500);

    // QProcess::kill sends SIGKILL on Linux, so the updater runs none of its own cleanup.
    updater.kill();
    ASSERT_TRUE(updater.waitForFinished(30000));

    ASSERT_TRUE(QFileInfo::exists(folder + QStringLiteral("big.bin")));
    // A partial overwrite would change the length or the bytes, so comparing the whole 300000
    // bytes covers both.
    EXPECT_EQ(readFile(folder + QStringLiteral("big.bin")), oldBody);
}

QString sha256Of(const QByteArray &body)
{
    // Lower-case hex, the same form the list's sha256 members use.
    return QString::fromLatin1(QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex());
}

// A run of the real update.exe leaves each file's fate in its log: replaced, skipped, or failed
// and why; the fetch of the list and each download with status, bytes and time.
TEST(UpdaterProcess, ARunWritesEachFilesOutcomeIntoItsLog)
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "no X server (run under Xvfb)";
    const QString xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
    ASSERT_FALSE(xdotool.isEmpty()) << "xdotool is needed to click the updater's button (package xdotool)";
    QTemporaryDir dir;
    // A separate log folder keeps update.log out of the program folder the run works on.
    QTemporaryDir logDir;
    const QString folder = dir.path() + QLatin1Char('/');
    ASSERT_TRUE(
        QFile::copy(QStringLiteral(TEST_DIST_DIR "/update.exe"), folder + QStringLiteral("update.exe")));
    // Twelve bytes, which matches the size "12" in kept.txt's entry.
    writeFile(folder + QStringLiteral("kept.txt"), "already here");

    TestHttpServer server;
    const QByteArray good(20000, 'g');
    server.serveBody(QStringLiteral("/static/good.bin"), good);
    server.serveBody(QStringLiteral("/static/bad.bin"), QByteArray(100, 'b'));
    // %1 appears three times and QString::arg fills each one. bad.bin's digest belongs to other
    // text, so its check must refuse it. In the raw string "..\\" is JSON for one backslash,
    // giving the tofilename ..\outside.bin.
    server.serveBody(QStringLiteral("/api/index.php"), QStringLiteral(R"({"status":1,"updatelist":[
          {"tofilename":"good.bin","filename":"good.bin","size":"20000","sha256":"%1"},
          {"tofilename":"bad.bin","filename":"bad.bin","size":"100","sha256":"%2"},
          {"tofilename":"..\\outside.bin","filename":"good.bin","size":"20000","sha256":"%1"},
          {"tofilename":"kept.txt","filename":"kept.txt","size":"12","ischeck_local":1,"sha256":"%1"}]})")
                                                           .arg(sha256Of(good), sha256Of("something else"))
                                                           .toUtf8());

    QProcess updater;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("UPDATE_LIST_HOST"), server.host());
    environment.insert(QStringLiteral("UPDATE_FILE_HOST"), server.host());
    environment.insert(QStringLiteral("QUORVEL_LOG_DIR"), logDir.path());
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    updater.setProcessEnvironment(environment);
    updater.setWorkingDirectory(QDir::tempPath());
    updater.start(folder + QStringLiteral("update.exe"), {});
    ASSERT_TRUE(updater.waitForStarted(30000));

    const QString logPath = logDir.filePath(QStringLiteral("update.log"));
    const auto log = [&] {
        QFile file(logPath);
        // Before the updater creates the log this gives an empty array, so the wait keeps polling
        // instead of failing.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    QString window;
    ASSERT_TRUE(waitUntil(
        [&] {
            window = visibleWindowOf(xdotool, updater.processId());
            return !window.isEmpty();
        },
        std::chrono::seconds(60)));
    ASSERT_TRUE(waitUntil(
        [&] {
            if (server.requestCount(QStringLiteral("/static/good.bin")) == 0)
                runTool(xdotool, {QStringLiteral("mousemove"), QStringLiteral("--window"), window,
                                  QStringLiteral("476"), QStringLiteral("307"), QStringLiteral("click"),
                                  QStringLiteral("1")});
            // The test waits for the last line the run writes, so every other expected line is
            // already in the file.
            return log().contains("run done");
        },
        std::chrono::seconds(60)))
        << log().toStdString();
    updater.kill();
    updater.waitForFinished(30000);

    const QByteArray text = log();
    EXPECT_TRUE(text.contains("quorvel.start: start update version 1.0.0.5")) << text.toStdString();
    EXPECT_TRUE(text.contains("fetch " + server.url(QStringLiteral("/api/index.php")).toUtf8() +
                              "?s=Update&a=index_json status 200"));
    EXPECT_TRUE(text.contains("skipped kept.txt - up to date"));
    // Three files go to the run, because kept.txt is skipped before it: 20000 + 100 + 20000 =
    // 40100 bytes.
    EXPECT_TRUE(
        text.contains("run of 3 files, 40100 bytes from " + server.url(QStringLiteral("/static/")).toUtf8()));
    EXPECT_TRUE(text.contains("replaced good.bin (status 200, 20000 bytes in "));
    EXPECT_TRUE(text.contains("download " + server.url(QStringLiteral("/static/bad.bin")).toUtf8() +
                              " refused by its check"));
    EXPECT_TRUE(text.contains("failed ..\\outside.bin - outside the program folder"));
    // Only good.bin is replaced. bad.bin fails its check and ..\outside.bin fails its path, giving
    // two failures.
    EXPECT_TRUE(text.contains("run done: 1 files replaced, 2 failed"));
}

// The updater ends every running shell when its window comes and starts one at the end of its
// run: with the one-shell lock and the keeper in play, exactly one shell runs afterwards, and a
// kept shell that the updater ended is left to the updater rather than started again at once.
TEST(UpdaterProcess, ARunAgainstARunningShellEndsItAndStartsExactlyOne)
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "no X server (run under Xvfb)";
    const QString xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
    ASSERT_FALSE(xdotool.isEmpty()) << "xdotool is needed to click the updater's button (package xdotool)";
    // The same steps run once without a keeper and once with one. SCOPED_TRACE labels any failure
    // with the case it belongs to.
    for (const bool kept : {false, true}) {
        SCOPED_TRACE(kept ? "under the keeper" : "on its own");
        QTemporaryDir dir;
        QTemporaryDir logs;
        const QString settings = dir.filePath(QStringLiteral("pavlune.ini"));
        // With a keeper the settings turn Watchdog on. Without one the settings file exists but is
        // empty.
        writeFile(settings, kept ? "[till]\nWatchdog=true\n" : "");
        ShellProcess shell;
        if (kept)
            shell.addKeeper();
        shell.setEnvironment(QStringLiteral("PAVLUNE_SETTINGS_FILE"), settings);
        shell.setEnvironment(QStringLiteral("PAVLUNE_MANIFEST_HOST"), QStringLiteral("127.0.0.1:1"));
        shell.setEnvironment(QStringLiteral("QUORVEL_LOG_DIR"), logs.path());
        shell.start();
        // Exactly one shell must be running before the updater starts; its pid is kept to tell a
        // restarted shell from this one.
        ASSERT_TRUE(waitUntil([&] { return shell.programsRunning().size() == 1; }, std::chrono::seconds(60)));
        const qint64 before = shell.programsRunning().first();
        const QString folder = shell.programFolder();
        // update.exe goes into the shell's own program folder, so the shell it ends and the one it
        // starts are the same program.
        ASSERT_TRUE(
            QFile::copy(QStringLiteral(TEST_DIST_DIR "/update.exe"), folder + QStringLiteral("update.exe")));

        TestHttpServer server;
        const QByteArray readme("the new readme");
        server.serveBody(QStringLiteral("/static/readme.txt"), readme);
        server.serveBody(QStringLiteral("/api/index.php"), QStringLiteral(R"({"status":1,"updatelist":[
          {"tofilename":"readme.txt","filename":"readme.txt","size":"14","sha256":"%1"}]})")
                                                               .arg(sha256Of(readme))
                                                               .toUtf8());
        QProcess updater;
        // What the shell the updater starts meets: the first shell's session and settings.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("UPDATE_LIST_HOST"), server.host());
        environment.insert(QStringLiteral("UPDATE_FILE_HOST"), server.host());
        // Sharing the first shell's runtime folder means a shell the updater starts meets the same
        // one-shell lock.
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), shell.runtimeFolder());
        environment.insert(QStringLiteral("PAVLUNE_SETTINGS_FILE"), settings);
        environment.insert(QStringLiteral("PAVLUNE_MANIFEST_HOST"), QStringLiteral("127.0.0.1:1"));
        environment.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
        environment.insert(QStringLiteral("QUORVEL_LOG_DIR"), logs.path());
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        updater.setProcessEnvironment(environment);
        updater.setWorkingDirectory(QDir::tempPath());
        updater.start(folder + QStringLiteral("update.exe"), {});
        ASSERT_TRUE(updater.waitForStarted(30000));
        QString window;
        ASSERT_TRUE(waitUntil(
            [&] {
                window = visibleWindowOf(xdotool, updater.processId());
                return !window.isEmpty();
            },
            std::chrono::seconds(60)));
        // Ending the shell happens when the window appears, before any click.
        EXPECT_TRUE(waitUntil([&] { return shell.programsRunning().isEmpty(); }, std::chrono::seconds(30)))
            << "the updater did not end the running shell";
        // A keeper would start it again after a second's pause.
        EXPECT_FALSE(waitUntil([&] { return !shell.programsRunning().isEmpty(); }, std::chrono::seconds(5)))
            << "a shell came back while the updater runs";
        // In the kept case the keeper must be gone too while the updater runs, not merely idle.
        EXPECT_TRUE(shell.programsRunning(QStringLiteral("pavlune-keeper")).isEmpty());

        ASSERT_TRUE(waitUntil(
            [&] {
                if (server.requestCount(QStringLiteral("/static/readme.txt")) == 0)
                    runTool(xdotool, {QStringLiteral("mousemove"), QStringLiteral("--window"), window,
                                      QStringLiteral("476"), QStringLiteral("307"), QStringLiteral("click"),
                                      QStringLiteral("1")});
                const QList<qint64> shells = shell.programsRunning();
                // A new pid with a visible window shows the run started a fresh shell rather than
                // leaving the old one.
                return shells.size() == 1 && shells.first() != before &&
                       !visibleWindowOf(xdotool, shells.first()).isEmpty();
            },
            std::chrono::seconds(90)))
            << "no new shell with its window after the run";
        // A second click runs again and starts the shell again: it hands over to the running one.
        const qint64 after = shell.programsRunning().first();
        // The shell's maximised window lies over the updater's now.
        runTool(xdotool, {QStringLiteral("windowraise"), window, QStringLiteral("mousemove"),
                          QStringLiteral("--window"), window, QStringLiteral("476"), QStringLiteral("307"),
                          QStringLiteral("click"), QStringLiteral("1")});
        // The file is in place already: the run fetches nothing and starts the shell again.
        const auto shellLog = [&] {
            QFile file(logs.filePath(QStringLiteral("pavlune.log")));
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        };
        EXPECT_TRUE(
            waitUntil([&] { return shellLog().contains("a second start: bringing the window to the front"); },
                      std::chrono::seconds(60)))
            << "the run's start did not reach the running shell";
        // The exact list {after} shows the second start added no shell and the first one is still
        // the same process.
        EXPECT_TRUE(waitUntil([&] { return shell.programsRunning() == QList<qint64>{after}; },
                              std::chrono::seconds(30)))
            << "shells now: " << shell.programsRunning().size();
        // After the run the keeper is back only in the kept case.
        EXPECT_EQ(shell.programsRunning(QStringLiteral("pavlune-keeper")).size(), kept ? 1 : 0);
        updater.kill();
        updater.waitForFinished(30000);
    }
}

// The real update.exe killed halfway through a file served by nginx, then started again: the part
// that arrived was kept beside the target, and the second run asks only for the rest (a 206 of
// exactly the missing bytes in nginx's log) and ends with the whole file.
TEST(UpdaterProcess, KilledMidFileThenRunAgainFetchesOnlyTheRest)
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "no X server (run under Xvfb)";
    const QString xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
    ASSERT_FALSE(xdotool.isEmpty()) << "xdotool is needed to click the updater's button (package xdotool)";
    QTemporaryDir dir, served, state;
    const QString folder = dir.path() + QLatin1Char('/');
    ASSERT_TRUE(
        QFile::copy(QStringLiteral(TEST_DIST_DIR "/update.exe"), folder + QStringLiteral("update.exe")));
    writeFile(folder + QStringLiteral("big.bin"), "old");
    // 6 MiB, which is 6291456 bytes.
    QByteArray big(6 * 1024 * 1024, Qt::Uninitialized);
    for (qsizetype i = 0; i < big.size(); ++i)
        big[i] = char((i * 131) ^ (i >> 9));
    writeFile(served.filePath(QStringLiteral("static/big.bin")), big);
    const int port = freeLocalPort();
    NginxProcess nginx;
    // nginx serves files from the served folder, throttled by limit_rate to about 1 MiB a second.
    // The whole file then takes some six seconds, which leaves time to kill the first run partway.
    ASSERT_TRUE(nginx.start("server { listen 127.0.0.1:" + QByteArray::number(port) + "; root " +
                                served.path().toUtf8() + "; limit_rate 1m; }",
                            port))
        << nginx.errorText().toStdString();
    TestHttpServer server;
    server.serveBody(
        QStringLiteral("/api/index.php"),
        QStringLiteral(R"({"status":1,"updatelist":[{"tofilename":"big.bin","filename":"big.bin",)"
                       R"("size":"%1","sha256":"%2"}]})")
            .arg(big.size())
            .arg(sha256Of(big))
            .toUtf8());

    // The part file is expected beside the target in the program folder, hidden by its leading
    // dot.
    const QString part = folder + QStringLiteral(".big.bin.part");
    // Starts update.exe, clicks its button until the run has started, then waits until done.
    const auto runUntil = [&](const std::function<bool()> &started, const std::function<bool()> &done) {
        QProcess updater;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("UPDATE_LIST_HOST"), server.host());
        environment.insert(QStringLiteral("UPDATE_FILE_HOST"), QStringLiteral("127.0.0.1:%1").arg(port));
        environment.insert(QStringLiteral("QUORVEL_STATE_DIR"), state.path());
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        updater.setProcessEnvironment(environment);
        updater.setWorkingDirectory(QDir::tempPath());
        updater.start(folder + QStringLiteral("update.exe"), {});
        EXPECT_TRUE(updater.waitForStarted(30000));
        QString window;
        EXPECT_TRUE(waitUntil(
            [&] {
                window = visibleWindowOf(xdotool, updater.processId());
                return !window.isEmpty();
            },
            std::chrono::seconds(60)));
        bool clicked = false;
        const bool reached = waitUntil(
            [&] {
                // The button is clicked on each poll until started() has once been true, so a
                // later poll cannot start the run again.
                if (!clicked)
                    runTool(xdotool, {QStringLiteral("mousemove"), QStringLiteral("--window"), window,
                                      QStringLiteral("476"), QStringLiteral("307"), QStringLiteral("click"),
                                      QStringLiteral("1")});
                clicked = clicked || started();
                return done();
            },
            std::chrono::seconds(60));
        // The updater is killed whether or not done was reached within 60 s.
        updater.kill();
        updater.waitForFinished(30000);
        return reached;
    };

    // At 2 MiB of 6 MiB the first run is killed partway through, with the part file holding what
    // arrived.
    ASSERT_TRUE(runUntil([&] { return QFileInfo::exists(part); },
                         [&] { return QFileInfo(part).size() >= 2 * 1024 * 1024; }))
        << "the first run did not get halfway into big.bin";
    // The target keeps its old three bytes because only the part file has grown.
    EXPECT_EQ(readFile(folder + QStringLiteral("big.bin")), QByteArray("old"));
    const qint64 kept = QFileInfo(part).size();
    ASSERT_LT(kept, big.size());

    // The second run counts as started once the part's size moves away from the kept count, and as
    // finished when big.bin matches byte for byte.
    ASSERT_TRUE(runUntil([&] { return QFileInfo(part).size() != kept; },
                         [&] { return readFile(folder + QStringLiteral("big.bin")) == big; }))
        << "the second run did not finish big.bin";
    EXPECT_FALSE(QFileInfo::exists(part));
    QList<QByteArray> requests;
    // Only requests for big.bin count; other lines in nginx's access log are ignored.
    for (const QByteArray &line : readFile(nginx.prefix() + QStringLiteral("/access.log")).split('\n')) {
        if (line.contains("/big.bin "))
            requests.append(line);
    }
    // Exactly two requests: one per run, and no retry.
    ASSERT_EQ(requests.size(), 2);
    EXPECT_TRUE(requests.at(0).contains("\" 200 ")) << requests.at(0).toStdString();
    // nginx's default log format puts the body bytes after the status. For example, with 2200000
    // bytes kept, the second request must be "206 4091456", which is 6291456 minus 2200000.
    EXPECT_TRUE(requests.at(1).contains("\" 206 " + QByteArray::number(big.size() - kept) + ' '))
        << requests.at(1).toStdString() << " after " << kept << " kept bytes";
}

} // namespace
