// Time from process start to the window on screen and to the web application's load, for the
// shell (which waits its 2000 ms before loading) and for a bare Qt WebEngine view, in one run.
// Usage: shell_startup_bench [rounds=3]   (needs an X display; as root QTWEBENGINE_DISABLE_SANDBOX=1)
#include "demo_signature.h"
#include "shell_folder.h"
#include "support/x11_windows.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <httplib.h>
#include <thread>
#include <vector>

namespace
{

// Milliseconds after the moment before process start, or -1 when not seen within 120 s. window is
// when a visible window at least 1000 px wide first appears; loaded is when the page's load event
// reached the server.
struct Timing {
    qint64 window = -1;
    qint64 loaded = -1;
};

// Set by the /loaded handler on the server thread and read by measure on the main thread, hence
// atomic. It uses benchClock, the same clock as measure's start.
std::atomic<qint64> loadedAt{-1};
QElapsedTimer benchClock;

Timing measure(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment)
{
    // Cleared before each program starts, so a /loaded from the previous program cannot count for
    // this one. The handler keeps only the first request after that.
    loadedAt = -1;
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    Timing timing;
    const qint64 start = benchClock.elapsed();
    process.start(program, arguments);
    process.waitForStarted();
    // Polls every 5 ms until both times are known or 120 s have passed. Windows are scanned only
    // until a wide one is found; loaded comes in from the server thread.
    while (benchClock.elapsed() - start < 120000 && (timing.window < 0 || loadedAt < 0)) {
        if (timing.window < 0) {
            for (x11::Window window : x11::visibleWindowsOf(process.processId())) {
                // Only a window 1000 px or wider counts, so a smaller window shown earlier does
                // not end the window time.
                if (x11::geometry(window).width() >= 1000)
                    timing.window = benchClock.elapsed() - start;
            }
        }
        QThread::msleep(5);
    }
    // Both times are relative to start. For example, start at 500 ms and /loaded at 3700 ms gives
    // 3200.
    timing.loaded = loadedAt >= 0 ? loadedAt - start : -1;
    // Asks each visible window to close and waits up to 30 s for a normal exit, killing the
    // program only after that. The final wait collects a killed process.
    for (x11::Window window : x11::visibleWindowsOf(process.processId()))
        x11::requestClose(window);
    if (!process.waitForFinished(30000))
        process.kill();
    process.waitForFinished(10000);
    return timing;
}

qint64 median(std::vector<qint64> values)
{
    std::sort(values.begin(), values.end());
    // For an even count this takes the upper middle: sorted {100, 200, 300, 400} gives index 2, so
    // 300. A -1 from a timed-out round sorts first and counts like any other value.
    return values.empty() ? -1 : values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    benchClock.start();

    httplib::Server server;
    const int port = server.bind_to_any_port("127.0.0.1");
    // The page reports its own load event by fetching /loaded, which is how both programs' load
    // times reach the bench.
    const std::string page = "<!DOCTYPE html><title>shop</title><p>shop</p>"
                             "<script>addEventListener('load', function () { fetch('/loaded'); });</script>";
    const std::string address = "http://127.0.0.1:" + std::to_string(port);
    server.Get("/app.html",
               [&](const httplib::Request &, httplib::Response &r) { r.set_content(page, "text/html"); });
    server.Get("/loaded", [&](const httplib::Request &, httplib::Response &r) {
        if (loadedAt < 0)
            loadedAt = benchClock.elapsed();
        r.set_content("ok", "text/plain");
    });
    // The manifest's weburl points at app.html on this server. The .minisig route serves
    // demoSignature computed over these exact manifest bytes.
    const std::string manifest =
        R"({"version":"260119","isupdate":0,"softname":"bench","weburl":")" + address + "/app.html\"}";
    server.Get("/api/index.php", [&](const httplib::Request &, httplib::Response &r) {
        r.set_content(manifest, "application/json");
    });
    server.Get("/api/index.php.minisig", [&](const httplib::Request &, httplib::Response &r) {
        r.set_content(demoSignature(QByteArray::fromStdString(manifest)).toStdString(), "text/plain");
    });
    std::thread serving([&] { server.listen_after_bind(); });

    QTemporaryDir folder;
    const QString shellPath = makeShellProgramFolder(folder);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Both programs get this environment; the bare view also gets the page address as its only
    // argument.
    environment.insert(QStringLiteral("PAVLUNE_MANIFEST_HOST"), QStringLiteral("127.0.0.1:%1").arg(port));

    std::vector<qint64> shellWindow, shellLoaded, bareWindow, bareLoaded;
    for (int round = 0; round < rounds; ++round) {
        const Timing shell = measure(shellPath, {}, environment);
        const Timing bare =
            measure(QStringLiteral(BARE_VIEW), {QString::fromStdString(address + "/app.html")}, environment);
        std::printf(
            "round %d: shell window %lld ms, loaded %lld ms; bare view window %lld ms, loaded %lld ms\n",
            round + 1, shell.window, shell.loaded, bare.window, bare.loaded);
        shellWindow.push_back(shell.window);
        shellLoaded.push_back(shell.loaded);
        bareWindow.push_back(bare.window);
        bareLoaded.push_back(bare.loaded);
    }
    server.stop();
    serving.join();

    const qint64 shellLoad = median(shellLoaded);
    const qint64 bareLoad = median(bareLoaded);
    // The shell's median load less its 2000 ms wait, divided by the bare view's median load. For
    // example, 3100 ms and 1000 ms give 1.10. When bareLoad is not positive the ratio is 0.
    const double ratio =
        bareLoad > 0 ? static_cast<double>(shellLoad - 2000) / static_cast<double>(bareLoad) : 0;
    std::printf("median: shell window %lld ms, loaded %lld ms; bare view window %lld ms, loaded %lld ms\n",
                median(shellWindow), shellLoad, median(bareWindow), bareLoad);
    std::printf("shell load less its 2000 ms wait, over the bare view's load: %.2f (target <= 1.10)\n",
                ratio);
    // Exit 0 only for a ratio in (0, 1.10]. A shell load of 2000 ms or less, or a missing bare
    // load, gives a ratio of 0 or below and exit 2.
    return ratio > 0 && ratio <= 1.10 ? 0 : 2;
}
