// The updater's download run as a user meets it, against curl, both fetching the same files from
// nginx on 127.0.0.1 side by side in one run: 2,000 files of 20 KB, then one file of 1 GiB.
// update.exe is started from a program folder of its own, its button is clicked with xdotool and
// the clock stops when it starts pavlune.exe (a stand-in that notes the time). curl fetches the
// same list in one process over one kept connection, followed by a flush of its folder's file
// system (sync -f), as the updater makes its files durable before it replaces anything.
//
//   updater_run_bench [small-file count, 2000] [large-file MiB, 1024] [rounds, 3]
//
// With BENCH_PROXY=tinyproxy, tinyproxy runs between them and nginx: the updater and curl both
// take it from http_proxy.
//
// Needs DISPLAY (Xvfb), xdotool, curl, nginx. update.exe ends every pavlune.exe it can see: the
// benchmark runs itself in a PID namespace of its own (unshare, as root).
#include "demo_signature.h"
#include "nginx_server.h"
#include "process_memory.h"
#include "support/tiny_proxy.h"
#include "support/x11_windows.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <memory>
#include <thread>
#include <unistd.h>
#include <vector>
#include <xcb/xcb.h>

namespace
{

const QString caption = QStringLiteral("Quorvel餐饮管理软件在线升级程序");
// Window coordinates of the button's and the link's middle, and of the two progress bars.
constexpr int buttonX = 476, buttonY = 307;
constexpr int linkX = 385, linkY = 308;
constexpr int barsX = 133, barsY = 248, barsWidth = 391, barsHeight = 36;

struct Workload {
    QString name;
    QStringList files; // below static/
    qint64 bytes = 0;
};

qint64 realtimeNs()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

bool run(const QString &program, const QStringList &arguments)
{
    return QProcess::execute(program, arguments) == 0;
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(bytes);
}

// The times (ns since 1970) at which the stand-in pavlune.exe was started.
QList<qint64> shellStarts(const QString &folder)
{
    QFile log(folder + QStringLiteral("shell-starts"));
    QList<qint64> starts;
    if (!log.open(QIODevice::ReadOnly))
        return starts;
    for (const QByteArray &line : log.readAll().split('\n')) {
        if (!line.trimmed().isEmpty())
            starts.append(line.trimmed().toLongLong());
    }
    return starts;
}

// The list as the maker publishes it: every file with its digest, the list signed with the
// build's demo key, which the built update.exe trusts.
void writeList(const QString &root, const Workload &work)
{
    QStringList entries;
    for (const QString &name : work.files) {
        QFile file(root + QStringLiteral("static/") + name);
        QCryptographicHash digest(QCryptographicHash::Sha256);
        if (file.open(QIODevice::ReadOnly))
            digest.addData(&file);
        entries.append(
            QStringLiteral(
                R"({"tofilename":"out\\%1","filename":"%1","size":"%2","uptime":"","sha256":"%3"})")
                .arg(name)
                .arg(file.size())
                .arg(QString::fromLatin1(digest.result().toHex())));
    }
    const QByteArray list =
        ("{\"status\":1,\"updatelist\":[" + entries.join(QLatin1Char(',')) + "]}").toUtf8();
    writeFile(root + QStringLiteral("list.json"), list);
    writeFile(root + QStringLiteral("list.json.minisig"), demoSignature(list));
}

double runCurl(const QString &host, const Workload &work)
{
    QTemporaryDir target;
    const QString folder = target.path() + QStringLiteral("/");
    QByteArray config;
    for (const QString &name : work.files)
        config += "url = \"http://" + host.toUtf8() + "/static/" + name.toUtf8() + "\"\noutput = \"" +
                  folder.toUtf8() + "out/" + name.toUtf8() + "\"\n";
    writeFile(folder + QStringLiteral("curl.cfg"), config);
    QDir().mkpath(folder + QStringLiteral("out"));
    QElapsedTimer clock;
    clock.start();
    if (!run(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("-f"), QStringLiteral("-K"),
                                      folder + QStringLiteral("curl.cfg")}) ||
        !run(QStringLiteral("sync"), {QStringLiteral("-f"), folder + QStringLiteral("out")})) {
        std::fprintf(stderr, "curl failed\n");
        return -1;
    }
    return clock.nsecsElapsed() / 1e9;
}

// A program folder with update.exe and a stand-in pavlune.exe that notes when it starts.
class ProgramFolder
{
public:
    explicit ProgramFolder(const QString &dist)
    {
        QFile::copy(dist + QStringLiteral("/update.exe"), path() + QStringLiteral("update.exe"));
        const QString shell = path() + QStringLiteral("pavlune.exe");
        writeFile(shell, "#!/bin/sh\ndate +%s%N >> \"$(dirname \"$0\")/shell-starts\"\n");
        QFile::setPermissions(shell, QFile::permissions(shell) | QFile::ExeOwner);
    }
    QString path() const { return m_dir.path() + QStringLiteral("/"); }

private:
    QTemporaryDir m_dir;
};

// update.exe started from a program folder, its window found on the display.
class Updater
{
public:
    Updater(const ProgramFolder &folder, const QString &host)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("UPDATE_LIST_HOST"), host);
        environment.insert(QStringLiteral("UPDATE_FILE_HOST"), host);
        environment.insert(QStringLiteral("QUORVEL_STATE_DIR"), m_state.path());
        m_process.setProcessEnvironment(environment);
        m_process.setWorkingDirectory(folder.path());
        m_process.start(folder.path() + QStringLiteral("update.exe"), {});
        m_process.waitForStarted();
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 30000 && m_window == 0) {
            for (x11::Window window : x11::visibleWindowsOf(m_process.processId())) {
                if (x11::title(window) == caption)
                    m_window = window;
            }
            QThread::msleep(20);
        }
        // Let the first paint settle, as a person looks before clicking.
        QThread::msleep(300);
    }
    ~Updater()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }
    bool ready() const { return m_window != 0; }
    qint64 pid() const { return m_process.processId(); }
    x11::Window window() const { return m_window; }
    void click(int x, int y) const
    {
        run(QStringLiteral("xdotool"),
            {QStringLiteral("mousemove"), QStringLiteral("--window"), QString::number(m_window),
             QString::number(x), QString::number(y), QStringLiteral("click"), QStringLiteral("1")});
    }

private:
    QTemporaryDir m_state; // the sequences this run's updater accepts
    QProcess m_process;
    x11::Window m_window = 0;
};

struct UpdaterRound {
    double seconds = -1;
    double peakAboveIdleMb = 0;
};

UpdaterRound runUpdater(const QString &dist, const QString &host)
{
    ProgramFolder folder(dist);
    Updater updater(folder, host);
    UpdaterRound round;
    if (!updater.ready()) {
        std::fprintf(stderr, "the updater window did not show\n");
        return round;
    }
    const long idleKb = process_memory::statusKb(updater.pid(), "VmRSS");
    process_memory::resetPeak(updater.pid());
    const qint64 start = realtimeNs();
    updater.click(buttonX, buttonY);
    QElapsedTimer wait;
    wait.start();
    while (shellStarts(folder.path()).isEmpty() && wait.elapsed() < 600000)
        QThread::msleep(5);
    const QList<qint64> starts = shellStarts(folder.path());
    if (starts.isEmpty())
        return round;
    round.seconds = (starts.first() - start) / 1e9;
    round.peakAboveIdleMb = (process_memory::statusKb(updater.pid(), "VmHWM") - idleKb) / 1024.0;
    return round;
}

// Watches the progress bars' pixels while the run goes and clicks the "打开软件" link now and
// then: how often the window shows new figures, and how soon a click is answered.
struct Responsiveness {
    double updatesPerSecond = 0;
    double slowestClickMs = 0;
    double idleClickMs = 0; // the same click before the run: what xdotool and the stand-in cost
    int clicks = 0;
};

// Clicks the link and waits for the stand-in to start; the time from the click to its start.
double clickLink(const Updater &updater, const QString &folder)
{
    const int before = int(shellStarts(folder).size());
    const qint64 clicked = realtimeNs();
    updater.click(linkX, linkY);
    QElapsedTimer answer;
    answer.start();
    while (int(shellStarts(folder).size()) == before && answer.elapsed() < 5000)
        QThread::msleep(1);
    const QList<qint64> starts = shellStarts(folder);
    return int(starts.size()) > before ? (starts.at(before) - clicked) / 1e6 : 5000;
}

Responsiveness watchUpdater(const QString &dist, const QString &host)
{
    ProgramFolder folder(dist);
    Updater updater(folder, host);
    Responsiveness result;
    if (!updater.ready())
        return result;
    std::atomic<bool> stop{false};
    std::atomic<int> changes{0};
    std::thread sampler([&] {
        xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
        QByteArray last;
        while (!stop) {
            xcb_get_image_reply_t *image =
                xcb_get_image_reply(connection,
                                    xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, updater.window(),
                                                  barsX, barsY, barsWidth, barsHeight, ~0u),
                                    nullptr);
            if (image) {
                const QByteArray pixels(reinterpret_cast<const char *>(xcb_get_image_data(image)),
                                        xcb_get_image_data_length(image));
                const QByteArray digest = QCryptographicHash::hash(pixels, QCryptographicHash::Md5);
                if (!last.isEmpty() && digest != last)
                    ++changes;
                last = digest;
                free(image);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        xcb_disconnect(connection);
    });

    // The first start of a program costs the updater once; a click before the run pays it.
    clickLink(updater, folder.path());
    result.idleClickMs = clickLink(updater, folder.path());
    const int idleStarts = int(shellStarts(folder.path()).size());
    const qint64 start = realtimeNs();
    updater.click(buttonX, buttonY);
    qint64 end = 0;
    QElapsedTimer wait;
    wait.start();
    while (end == 0 && wait.elapsed() < 600000) {
        QThread::msleep(200);
        if (int(shellStarts(folder.path()).size()) > idleStarts + result.clicks) { // the run has ended
            end = shellStarts(folder.path()).last();
            break;
        }
        ++result.clicks;
        result.slowestClickMs = std::max(result.slowestClickMs, clickLink(updater, folder.path()));
    }
    stop = true;
    sampler.join();
    if (end > start)
        result.updatesPerSecond = changes / ((end - start) / 1e9);
    return result;
}

Workload makeSmallFiles(const QString &root, int count)
{
    Workload work{QStringLiteral("%1 x 20 KB").arg(count), {}, 0};
    QByteArray block(20 * 1024, Qt::Uninitialized);
    for (int i = 0; i < count; ++i) {
        for (int j = 0; j < block.size(); ++j)
            block[j] = char((i * 131 + j * 7) & 0xff);
        const QString name = QStringLiteral("s%1.bin").arg(i, 5, 10, QLatin1Char('0'));
        writeFile(root + QStringLiteral("static/") + name, block);
        work.files.append(name);
        work.bytes += block.size();
    }
    return work;
}

Workload makeLargeFile(const QString &root, qint64 mib)
{
    Workload work{QStringLiteral("1 x %1 MiB").arg(mib), {QStringLiteral("large.bin")}, mib * 1048576};
    QFile file(root + QStringLiteral("static/large.bin"));
    QFile random(QStringLiteral("/dev/urandom"));
    file.open(QIODevice::WriteOnly);
    random.open(QIODevice::ReadOnly);
    const QByteArray block = random.read(1048576);
    for (qint64 i = 0; i < mib; ++i)
        file.write(block);
    return work;
}

void compare(const QString &root, const QString &dist, const NginxServer &server, const Workload &work,
             int rounds)
{
    writeList(root, work);
    std::vector<double> curl, updater, memory;
    for (int round = 0; round < rounds; ++round) {
        // Alternate who goes first; neither meets the other's write-back.
        for (int turn = 0; turn < 2; ++turn) {
            run(QStringLiteral("sync"), {});
            if ((round + turn) % 2 == 0) {
                const UpdaterRound result = runUpdater(dist, server.host());
                updater.push_back(result.seconds);
                memory.push_back(result.peakAboveIdleMb);
                std::printf("  round %d updater %.3f s, peak %.1f MB above idle\n", round + 1, result.seconds,
                            result.peakAboveIdleMb);
            } else {
                curl.push_back(runCurl(server.host(), work));
                std::printf("  round %d curl + sync %.3f s\n", round + 1, curl.back());
            }
            std::fflush(stdout);
        }
    }
    run(QStringLiteral("sync"), {});
    const Responsiveness watched = watchUpdater(dist, server.host());
    std::printf("result: updater %s: %.2f s vs curl + sync %.2f s, ratio %.2f; peak %.1f MB above idle; "
                "window %.0f updates/s, slowest of %d clicks %.0f ms (%.0f ms before the run)\n",
                qPrintable(work.name), median(updater), median(curl), median(updater) / median(curl),
                *std::max_element(memory.begin(), memory.end()), watched.updatesPerSecond, watched.clicks,
                watched.slowestClickMs, watched.idleClickMs);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    // update.exe ends every pavlune.exe it sees: run in a PID namespace of our own.
    if (qgetenv("UPDATER_RUN_BENCH_NAMESPACED").isEmpty()) {
        setenv("UPDATER_RUN_BENCH_NAMESPACED", "1", 1);
        std::vector<char *> arguments{const_cast<char *>("unshare"), const_cast<char *>("-p"),
                                      const_cast<char *>("-f"), const_cast<char *>("--mount-proc")};
        for (int i = 0; i < argc; ++i)
            arguments.push_back(argv[i]);
        arguments.push_back(nullptr);
        execvp("unshare", arguments.data());
        std::perror("unshare (needs root)");
        return 1;
    }
    QCoreApplication app(argc, argv);
    for (const char *tool : {"curl", "xdotool", "sync"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
            std::fprintf(stderr, "%s is needed\n", tool);
            return 1;
        }
    }
    if (qgetenv("DISPLAY").isEmpty()) {
        std::fprintf(stderr, "DISPLAY is needed (Xvfb)\n");
        return 1;
    }
    const int smallCount = argc > 1 ? std::atoi(argv[1]) : 2000;
    const qint64 largeMiB = argc > 2 ? std::atoll(argv[2]) : 1024;
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
    const QString dist = QStringLiteral(BENCH_DIST_DIR);

    QTemporaryDir rootDir(QDir::tempPath() + QStringLiteral("/updater_run_bench-XXXXXX"));
    const QString root = rootDir.path() + QStringLiteral("/");
    QDir().mkpath(root + QStringLiteral("static"));
    const Workload small = makeSmallFiles(root, smallCount);
    const Workload large = makeLargeFile(root, largeMiB);
    NginxServer server(rootDir.path());
    if (!server.isRunning()) {
        std::fprintf(stderr, "nginx: %s\n", qPrintable(server.errorText()));
        return 1;
    }
    std::printf("nginx on %s\n", qPrintable(server.host()));
    std::unique_ptr<TinyProxy> proxy;
    if (qgetenv("BENCH_PROXY") == "tinyproxy") {
        proxy = std::make_unique<TinyProxy>(QStringList(), QString(), QString(),
                                            TinyProxy::Logging::WarningsOnly);
        if (!proxy->isRunning()) {
            std::fprintf(stderr, "tinyproxy: %s\n", qPrintable(proxy->errorText()));
            return 1;
        }
        // Inherited by update.exe and by curl alike.
        qputenv("http_proxy", proxy->address().toUtf8());
        qunsetenv("no_proxy");
        qunsetenv("NO_PROXY");
        std::printf("through tinyproxy at %s\n", qPrintable(proxy->address()));
    }
    compare(root, dist, server, small, rounds);
    compare(root, dist, server, large, rounds);
    return 0;
}
