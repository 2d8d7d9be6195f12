// What the log costs the thread that logs: the updater's line for each replaced file and the
// print queue's line for each receipt taken, written through the installed log into a real file,
// against the same calls with the programs' categories turned off (what a run cost before the
// log). Medians of rounds of 2,000 lines; the writer's own thread is timed until the file holds
// every line.
//
//   log_cost_bench [lines per round, 2000] [rounds, 9]
#include "layers/log/program_log.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace
{
Q_LOGGING_CATEGORY(lcRun, "quorvel.update")
Q_LOGGING_CATEGORY(lcPrint, "quorvel.print")

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Microseconds a line, on the calling thread.
double round(int lines)
{
    const QString name = QStringLiteral("plugins/module_0123.dll");
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < lines; ++i) {
        if (i % 2 == 0)
            qCInfo(lcRun, "replaced %ls (status %d, %lld bytes in %lld ms)", qUtf16Printable(name), 200,
                   qint64(20480), qint64(0));
        else
            qCInfo(lcPrint) << "receipt" << qint64(i) << "taken:" << qint64(2310) << "bytes," << 3
                            << "waiting";
    }
    return clock.nsecsElapsed() / 1000.0 / lines;
}
} // namespace

int main(int argc, char **argv)
{
    const int lines = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2000;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 9;
    QTemporaryDir logs;
    qputenv("QUORVEL_LOG_DIR", logs.path().toUtf8());
    QCoreApplication app(argc, argv);
    std::vector<double> on;
    std::vector<double> off;
    std::vector<double> flushed;
    {
        const ProgramLog log(QStringLiteral("bench"), QStringLiteral("0"), logs.path());
        for (int r = 0; r < rounds; ++r) {
            QLoggingCategory::setFilterRules(QStringLiteral("quorvel.*=false"));
            off.push_back(round(lines));
            QLoggingCategory::setFilterRules(QStringLiteral("quorvel.*.info=true"));
            QElapsedTimer clock;
            clock.start();
            on.push_back(round(lines));
            ProgramLog::flush();
            flushed.push_back(clock.nsecsElapsed() / 1000.0 / lines);
        }
    }
    const qint64 bytes = QFile(ProgramLog::filePath(QStringLiteral("bench"))).size();
    std::printf(
        "result: log %d lines a round: %.2f us a line on the logging thread (categories off: %.2f us), "
        "%.2f us a line until written; %lld bytes in the newest file\n",
        lines, median(on), median(off), median(flushed), bytes);
    return 0;
}
