// Downloads a large file from a server on 127.0.0.1 through http::download and with curl, and
// reports both throughputs and how far the process's peak memory rose above its idle size.
//
//   bench_http_download [size in MiB, default 1024] [rounds, default 3]
//
// Each round runs both, in alternating order, after a sync; the best of the rounds counts.
//
// The server runs in a child process, so its memory is not counted.

#include "layers/http/http_client.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>
#include <httplib.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr size_t serverChunk = 1024 * 1024;

// A field of /proc/self/status in kB ("VmHWM", "VmRSS").
long statusKb(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').first().toLong();
    }
    return -1;
}

// Makes the peak-memory mark equal to the current size, so that VmHWM later shows the peak of
// what follows.
void resetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

[[noreturn]] void serve(const std::string &path, int portPipe)
{
    httplib::Server server;
    server.Get("/big", [&path](const httplib::Request &, httplib::Response &response) {
        const int fd = ::open(path.c_str(), O_RDONLY);
        if (fd < 0) {
            response.status = 404;
            return;
        }
        const off_t size = ::lseek(fd, 0, SEEK_END);
        auto buffer = std::make_shared<std::vector<char>>(serverChunk);
        response.set_content_provider(
            static_cast<size_t>(size), "application/octet-stream",
            [fd, buffer](size_t offset, size_t length, httplib::DataSink &sink) {
                const ssize_t n =
                    ::pread(fd, buffer->data(), std::min(length, serverChunk), static_cast<off_t>(offset));
                return n > 0 && sink.write(buffer->data(), static_cast<size_t>(n));
            },
            [fd](bool) { ::close(fd); });
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    if (::write(portPipe, &port, sizeof port) != sizeof port)
        _exit(1);
    ::close(portPipe);
    server.listen_after_bind();
    _exit(0);
}

struct Run {
    qint64 ms = -1;
    qint64 userMs = 0;
    qint64 sysMs = 0;
    long minorFaults = 0;
    long contextSwitches = 0;
};

Run better(const Run &best, const Run &run)
{
    return best.ms < 0 || run.ms < best.ms ? run : best;
}

qint64 toMs(const timeval &time)
{
    return static_cast<qint64>(time.tv_sec) * 1000 + time.tv_usec / 1000;
}

// Runs work and records its wall time and the CPU time of who (this process or its children).
template <typename Work> auto timed(Run &run, int who, Work work)
{
    rusage before{};
    rusage after{};
    getrusage(who, &before);
    QElapsedTimer clock;
    clock.start();
    auto result = work();
    run.ms = clock.elapsed();
    getrusage(who, &after);
    run.userMs = toMs(after.ru_utime) - toMs(before.ru_utime);
    run.sysMs = toMs(after.ru_stime) - toMs(before.ru_stime);
    run.minorFaults = after.ru_minflt - before.ru_minflt;
    run.contextSwitches = (after.ru_nvcsw + after.ru_nivcsw) - (before.ru_nvcsw + before.ru_nivcsw);
    return result;
}

double mibPerSecond(qint64 bytes, qint64 ms)
{
    return ms > 0 ? (static_cast<double>(bytes) / (1024.0 * 1024.0)) / (static_cast<double>(ms) / 1000.0)
                  : 0.0;
}

} // namespace

int main(int argc, char **argv)
{
    const qint64 sizeMiB = argc > 1 ? std::atoll(argv[1]) : 1024;
    const qint64 size = sizeMiB * 1024 * 1024;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;

    QTemporaryDir dir(QStringLiteral("/tmp/bench_http_download-XXXXXX"));
    if (!dir.isValid()) {
        std::fprintf(stderr, "cannot make a temporary folder in /tmp\n");
        return 1;
    }
    const QString source = dir.filePath(QStringLiteral("source.bin"));
    {
        // Random bytes (1 MiB repeated) so that nothing on the way can shrink them.
        QFile file(source);
        QByteArray block(1024 * 1024, Qt::Uninitialized);
        QFile random(QStringLiteral("/dev/urandom"));
        if (!file.open(QIODevice::WriteOnly) || !random.open(QIODevice::ReadOnly) ||
            random.read(block.data(), block.size()) != block.size()) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(source));
            return 1;
        }
        for (qint64 i = 0; i < sizeMiB; ++i)
            file.write(block);
        file.flush();
        ::fsync(file.handle());
    }

    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return 1;
    const pid_t server = ::fork();
    if (server == 0) {
        ::close(pipeFds[0]);
        serve(source.toStdString(), pipeFds[1]);
    }
    ::close(pipeFds[1]);
    int port = 0;
    if (::read(pipeFds[0], &port, sizeof port) != sizeof port || port <= 0) {
        std::fprintf(stderr, "the server on 127.0.0.1 did not start\n");
        return 1;
    }
    ::close(pipeFds[0]);

    QCoreApplication app(argc, argv);
    const QUrl url(QStringLiteral("http://127.0.0.1:%1/big").arg(port));
    const QString target = dir.filePath(QStringLiteral("target.bin"));
    http::Settings settings;
    settings.readTimeoutMs = 50000;

    // Warm up once (small) so that the network stack's libraries and threads count as idle size.
    {
        QByteArray body;
        http::get(QUrl(QStringLiteral("http://127.0.0.1:%1/none").arg(port)), settings, &body);
    }
    const long idleKb = statusKb("VmRSS");

    Run bestOurs;
    Run bestCurl;
    Run bestCurlSynced;
    qint64 bestTransferMs = -1;
    long peakAboveIdleKb = 0;
    for (int round = 0; round < rounds; ++round) {
        // Alternate who goes first, so that neither always meets the other's write-back.
        for (int turn = 0; turn < 2; ++turn) {
            const bool ours = (round + turn) % 2 == 0;
            QFile::remove(target);
            ::sync();
            Run run;
            if (ours) {
                resetPeak();
                const long before = statusKb("VmRSS");
                QElapsedTimer transferClock;
                qint64 transferMs = 0;
                http::TransferEvents events;
                events.workBegin = [&transferClock](qint64) { transferClock.start(); };
                events.workEnd = [&transferClock, &transferMs](qint64) {
                    transferMs = transferClock.elapsed();
                };
                const http::Result result =
                    timed(run, RUSAGE_SELF, [&] { return http::download(url, target, settings, events); });
                bestTransferMs = bestTransferMs < 0 ? transferMs : std::min(bestTransferMs, transferMs);
                std::printf(
                    "        body in after %lld ms, then %lld ms to make it durable and replace the target\n",
                    static_cast<long long>(transferMs), static_cast<long long>(run.ms - transferMs));
                if (!result.ok() || QFile(target).size() != size) {
                    std::fprintf(stderr, "http::download failed: %s\n", qPrintable(result.errorText));
                    return 1;
                }
                peakAboveIdleKb = std::max(peakAboveIdleKb, statusKb("VmHWM") - std::min(before, idleKb));
                bestOurs = better(bestOurs, run);
            } else {
                const int curl = timed(run, RUSAGE_CHILDREN, [&] {
                    return QProcess::execute(QStringLiteral("curl"),
                                             {QStringLiteral("-s"), QStringLiteral("-f"),
                                              QStringLiteral("-o"), target, url.toString()});
                });
                if (curl != 0 || QFile(target).size() != size) {
                    std::fprintf(stderr, "curl failed (%d)\n", curl);
                    return 1;
                }
                bestCurl = better(bestCurl, run);
                // http::download makes the file durable before it replaces the target; the same
                // for curl's file gives the like-for-like figure.
                QElapsedTimer syncClock;
                syncClock.start();
                QFile written(target);
                if (written.open(QIODevice::ReadWrite))
                    ::fdatasync(written.handle());
                Run synced = run;
                synced.ms += syncClock.elapsed();
                bestCurlSynced = better(bestCurlSynced, synced);
            }
            std::printf("round %d %-14s %6lld ms %7.1f MiB/s  cpu user %lld ms sys %lld ms, %ld page faults, "
                        "%ld context switches\n",
                        round + 1, ours ? "http::download" : "curl", static_cast<long long>(run.ms),
                        mibPerSecond(size, run.ms), static_cast<long long>(run.userMs),
                        static_cast<long long>(run.sysMs), run.minorFaults, run.contextSwitches);
        }
    }
    QFile::remove(target);

    const double ratio = static_cast<double>(bestCurl.ms) / static_cast<double>(bestOurs.ms);
    const double syncedRatio = static_cast<double>(bestCurlSynced.ms) / static_cast<double>(bestOurs.ms);
    std::printf("size %lld MiB\n", static_cast<long long>(sizeMiB));
    std::printf("best http::download %.1f MiB/s, best curl %.1f MiB/s, ratio %.2f (target >= 0.90)\n",
                mibPerSecond(size, bestOurs.ms), mibPerSecond(size, bestCurl.ms), ratio);
    std::printf("best http::download until the body was in %.1f MiB/s, ratio to curl %.2f\n",
                mibPerSecond(size, bestTransferMs),
                static_cast<double>(bestCurl.ms) / static_cast<double>(bestTransferMs));
    std::printf("best curl followed by fdatasync %.1f MiB/s, ratio %.2f\n",
                mibPerSecond(size, bestCurlSynced.ms), syncedRatio);
    std::printf("idle RSS %ld kB, peak above idle %.1f MB (target < 100 MB)\n", idleKb,
                static_cast<double>(peakAboveIdleKb) / 1024.0);

    ::kill(server, SIGTERM);
    ::waitpid(server, nullptr, 0);
    return ratio >= 0.9 && peakAboveIdleKb < 100 * 1024 ? 0 : 2;
}
