// Downloads a large file from nginx on 127.0.0.1 through http::download (which makes the file
// durable before it replaces the target) and with curl (which does not), and reports both
// throughputs and how far the process's peak memory rose above its idle size.
//
//   bench_http_download [size in MiB, default 1024] [rounds, default 3]
//
// Each round runs both, in alternating order, after a sync; the medians of the rounds count.

#include "layers/http/http_client.h"
#include "nginx_server.h"
#include "process_memory.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{

// One measured run: wall time in ms (left at -1 until timed fills it), then CPU user and system
// time, minor page faults and voluntary plus involuntary context switches, each as the difference
// across the work.
struct Run {
    qint64 ms = -1;
    qint64 userMs = 0;
    qint64 sysMs = 0;
    long minorFaults = 0;
    long contextSwitches = 0;
};

// Takes a copy and sorts it; with an even count it picks the upper of the two middle values, so
// {10, 30, 20, 40} sorts to {10, 20, 30, 40} and gives 30. An empty list gives -1.
qint64 median(std::vector<qint64> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? -1 : values[values.size() / 2];
}

qint64 toMs(const timeval &time)
{
    // Sub-millisecond parts are dropped: 2 s and 999 µs gives 2000.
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
    // The work's own result is passed back unchanged, so callers get the download's Result or
    // curl's exit code.
    auto result = work();
    run.ms = clock.elapsed();
    getrusage(who, &after);
    // getrusage counters are cumulative, hence the differences. RUSAGE_CHILDREN counts only
    // children already waited for; QProcess::execute waits for curl, so its CPU time lands here.
    run.userMs = toMs(after.ru_utime) - toMs(before.ru_utime);
    run.sysMs = toMs(after.ru_stime) - toMs(before.ru_stime);
    run.minorFaults = after.ru_minflt - before.ru_minflt;
    run.contextSwitches = (after.ru_nvcsw + after.ru_nivcsw) - (before.ru_nvcsw + before.ru_nivcsw);
    return result;
}

double mibPerSecond(qint64 bytes, qint64 ms)
{
    // For example 1024 MiB in 2000 ms gives 512 MiB/s; a time of 0 or the -1 of an empty median
    // gives 0 rather than a division by zero.
    return ms > 0 ? (static_cast<double>(bytes) / (1024.0 * 1024.0)) / (static_cast<double>(ms) / 1000.0)
                  : 0.0;
}

} // namespace

int main(int argc, char **argv)
{
    const qint64 sizeMiB = argc > 1 ? std::atoll(argv[1]) : 1024;
    // 1024 MiB gives 1073741824 bytes, the exact size each target must reach.
    const qint64 size = sizeMiB * 1024 * 1024;
    // Non-numbers and values below 1 become one round.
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
        // One 1 MiB block read from /dev/urandom is written sizeMiB times to build the source.
        QByteArray block(1024 * 1024, Qt::Uninitialized);
        QFile random(QStringLiteral("/dev/urandom"));
        if (!file.open(QIODevice::WriteOnly) || !random.open(QIODevice::ReadOnly) ||
            random.read(block.data(), block.size()) != block.size()) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(source));
            return 1;
        }
        for (qint64 i = 0; i < sizeMiB; ++i)
            file.write(block);
        // Flushed and forced to disk here, so that the source's write-back does not land inside a
        // timed run.
        file.flush();
        ::fsync(file.handle());
    }

    QCoreApplication app(argc, argv);
    NginxServer server(dir.path());
    if (!server.isRunning()) {
        std::fprintf(stderr, "nginx: %s\n", qPrintable(server.errorText()));
        return 1;
    }
    const QUrl url(QStringLiteral("http://%1/source.bin").arg(server.host()));
    const QString target = dir.filePath(QStringLiteral("target.bin"));
    http::Settings settings;
    settings.readTimeoutMs = 50000;

    // Warm up once (small) so that the network stack's libraries and threads count as idle size.
    {
        QByteArray body;
        http::get(QUrl(QStringLiteral("http://%1/none").arg(server.host())), settings, &body);
    }
    // Taken after the warm-up, so it already includes what the first request loaded.
    const long idleKb = process_memory::statusKb(0, "VmRSS");

    std::vector<qint64> oursMs, curlMs, curlSyncedMs, transferMsAll;
    long peakAboveIdleKb = 0;
    for (int round = 0; round < rounds; ++round) {
        // Alternate who goes first, so that neither always meets the other's write-back.
        for (int turn = 0; turn < 2; ++turn) {
            // Round 0 runs ours then curl, round 1 curl then ours, and so on.
            const bool ours = (round + turn) % 2 == 0;
            // Each run writes a fresh file; sync pushes out the previous run's dirty pages before
            // the clock starts.
            QFile::remove(target);
            ::sync();
            Run run;
            if (ours) {
                // Resets the peak, so that the VmHWM read afterwards reflects this download only.
                process_memory::resetPeak(0);
                const long before = process_memory::statusKb(0, "VmRSS");
                QElapsedTimer transferClock;
                qint64 transferMs = 0;
                http::TransferEvents events;
                // workBegin and workEnd bracket the body's transfer; if workEnd never fires,
                // transferMs stays 0 and the whole run is printed as the durability step.
                events.workBegin = [&transferClock](qint64) { transferClock.start(); };
                events.workEnd = [&transferClock, &transferMs](qint64) {
                    transferMs = transferClock.elapsed();
                };
                const http::Result result =
                    timed(run, RUSAGE_SELF, [&] { return http::download(url, target, settings, events); });
                transferMsAll.push_back(transferMs);
                std::printf(
                    "        body in after %lld ms, then %lld ms to make it durable and replace the target\n",
                    static_cast<long long>(transferMs), static_cast<long long>(run.ms - transferMs));
                // The size check also rejects a download that reported success but wrote a short
                // file.
                if (!result.ok() || QFile(target).size() != size) {
                    std::fprintf(stderr, "http::download failed: %s\n", qPrintable(result.errorText));
                    return 1;
                }
                // Measured against the lower of the two baselines: idle 40000 kB, before 45000 kB
                // and a peak of 120000 kB count as 80000 kB.
                peakAboveIdleKb = std::max(peakAboveIdleKb,
                                           process_memory::statusKb(0, "VmHWM") - std::min(before, idleKb));
                oursMs.push_back(run.ms);
            } else {
                // QProcess::execute blocks until curl exits and returns its exit code; -f makes an
                // HTTP error a non-zero code, -s silences progress, -o writes the body to the
                // target.
                const int curl = timed(run, RUSAGE_CHILDREN, [&] {
                    return QProcess::execute(QStringLiteral("curl"),
                                             {QStringLiteral("-s"), QStringLiteral("-f"),
                                              QStringLiteral("-o"), target, url.toString()});
                });
                if (curl != 0 || QFile(target).size() != size) {
                    std::fprintf(stderr, "curl failed (%d)\n", curl);
                    return 1;
                }
                curlMs.push_back(run.ms);
                // http::download makes the file durable before it replaces the target; the same
                // for curl's file gives the like-for-like figure.
                QElapsedTimer syncClock;
                syncClock.start();
                QFile written(target);
                if (written.open(QIODevice::ReadWrite))
                    ::fdatasync(written.handle());
                // If the file cannot be opened no sync happens, but the figure is still recorded.
                curlSyncedMs.push_back(run.ms + syncClock.elapsed());
            }
            std::printf("round %d %-14s %6lld ms %7.1f MiB/s  cpu user %lld ms sys %lld ms, %ld page faults, "
                        "%ld context switches\n",
                        round + 1, ours ? "http::download" : "curl", static_cast<long long>(run.ms),
                        mibPerSecond(size, run.ms), static_cast<long long>(run.userMs),
                        static_cast<long long>(run.sysMs), run.minorFaults, run.contextSwitches);
        }
    }
    // Only the target is removed here; the temporary folder takes the source with it when it is
    // destroyed.
    QFile::remove(target);

    const qint64 ours = median(oursMs), curl = median(curlMs), curlSynced = median(curlSyncedMs),
                 bodyIn = median(transferMsAll);
    // curl's time over ours, so above 1 means ours was faster: curl 2000 ms against ours 2100 ms
    // gives 0.95.
    const double ratio = static_cast<double>(curl) / static_cast<double>(ours);
    std::printf("size %lld MiB, medians of %d rounds\n", static_cast<long long>(sizeMiB), rounds);
    std::printf("http::download (durable) %.1f MiB/s, curl %.1f MiB/s, ratio %.2f (target >= 0.90)\n",
                mibPerSecond(size, ours), mibPerSecond(size, curl), ratio);
    std::printf("http::download until the body was in %.1f MiB/s; curl followed by fdatasync %.1f MiB/s\n",
                mibPerSecond(size, bodyIn), mibPerSecond(size, curlSynced));
    std::printf("idle RSS %ld kB, peak above idle %.1f MB (target < 100 MB)\n", idleKb,
                static_cast<double>(peakAboveIdleKb) / 1024.0);
    std::printf(
        "result: HTTP layer %lld MiB durable: %.1f MiB/s vs curl %.1f MiB/s without sync, ratio %.2f; "
        "flush after the body %lld ms; peak %.1f MB above idle\n",
        static_cast<long long>(sizeMiB), mibPerSecond(size, ours), mibPerSecond(size, curl), ratio,
        static_cast<long long>(ours - bodyIn), static_cast<double>(peakAboveIdleKb) / 1024.0);
    // 0 only when both targets are met (100 MB is 102400 kB); a missed target gives 2, distinct
    // from the setup failures that returned 1.
    return ratio >= 0.9 && peakAboveIdleKb < 100 * 1024 ? 0 : 2;
}
