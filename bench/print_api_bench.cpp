// The page's print API through the shell's printers: from a job taken (the page's call: journal
// written and forced to the disk) to the printer saying it finished, on a simulated ESC/POS printer
// over TCP on 127.0.0.1, for a 30-row receipt; then 1,000 jobs over three printers, one of them
// dead (nobody answers on its port), all accounted for, in order per printer, and the memory it took.
// Usage: print_api_bench [jobs=100] [many=1000]   (needs a display or QT_QPA_PLATFORM=offscreen)
#include "demo/escpos_simulator.h"
#include "pavlune/printing/printer_devices.h"
#include "pavlune/printing/printer_pool.h"
#include "pavlune/printing/receipt_fonts.h"
#include "pavlune/printing/receipt_printer_settings.h"
#include "process_memory.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

namespace
{

// A centred bold title, then rows - 1 rows of three cells.
QString receiptOf(int rows)
{
    QString text = QStringLiteral(R"([[{"title":"Quorvel 演示店","iscenter":1,"isbold":1,"size":14}])");
    for (int i = 0; i < rows - 1; ++i)
        text += QStringLiteral(R"(,[{"title":"宫保鸡丁 %1"},{"title":"1"},{"title":"28.00"}])").arg(i);
    return text + QLatin1Char(']');
}

receipt::NamedPrinter thermal(const QString &name, quint16 port)
{
    receipt::NamedPrinter printer;
    printer.name = name;
    printer.connection = receipt::PrinterConnection::Tcp;
    printer.host = QStringLiteral("127.0.0.1");
    printer.port = port;
    return printer;
}

// Runs the event loop until done() holds.
void waitFor(const std::function<bool()> &done)
{
    // processEvents waits up to 50 ms for events, so done() is checked again at least that often.
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    receipt::registerReceiptFonts();
    const int jobs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100;
    // At least 3, so each of the three printers gets a job.
    const int many = argc > 2 ? std::max(3, std::atoi(argv[2])) : 1000;
    QTemporaryDir state;
    receipt::ReceiptPrinterSettings receiptPrinter;
    EscposSimulator kitchen({});
    EscposSimulator bar({});
    if (!kitchen.start() || !bar.start()) {
        std::fprintf(stderr, "the simulated printers do not start\n");
        return 2;
    }
    quint16 deadPort = 0;
    {
        // Port 0 lets the system pick a free port; the probe closes at the end of the block,
        // leaving nothing listening there.
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        deadPort = probe.serverPort();
    }
    receipt::PrinterPool pool(receiptPrinter, receipt::shellPrinterHooks({}, {}),
                              state.filePath(QStringLiteral("print-journal.jsonl")));
    pool.openJournal();
    pool.setNamedPrinters({thermal(QStringLiteral("厨房"), kitchen.port()),
                           thermal(QStringLiteral("吧台"), bar.port()),
                           thermal(QStringLiteral("坏"), deadPort)});
    std::map<QString, QElapsedTimer> started;
    std::vector<double> latencies;
    std::map<QString, QStringList> ended;
    // Only finished jobs count; each key is appended to its printer's list in the order it
    // finished. Failed jobs are listed too, but only Printed ones with a recorded start add a
    // latency.
    QObject::connect(&pool, &receipt::PrinterPool::jobChanged, [&](const receipt::JobRecord &job) {
        if (!job.finished())
            return;
        ended[job.printer] << job.key;
        const auto found = started.find(job.key);
        if (found != started.end() && job.state == receipt::JobState::Printed)
            latencies.push_back(static_cast<double>(found->second.nsecsElapsed()) / 1e6);
    });

    const QString thirtyRows = receiptOf(30);
    // Each job is submitted and waited for on its own, so the latencies do not include queueing
    // behind other jobs.
    for (int i = 0; i < jobs; ++i) {
        const QString key = QStringLiteral("latency-%1").arg(i);
        started[key].start();
        pool.submit(key, QStringLiteral("厨房"), thirtyRows);
        waitFor([&] { return pool.job(key)->finished(); });
    }
    std::sort(latencies.begin(), latencies.end());
    // Index p × n, capped at n - 1: with 100 latencies, p95 is index 95 and p50 index 50; no
    // latencies give 0.
    const auto percentile = [&](double p) {
        return latencies.empty() ? 0.0
                                 : latencies[std::min(latencies.size() - 1,
                                                      static_cast<std::size_t>(p * latencies.size()))];
    };
    std::printf("%zu of %d jobs printed, call to printed on the simulated printer over TCP (30 rows): "
                "p50 %.1f ms, p95 %.1f ms (target p95 < 150 ms)\n",
                latencies.size(), jobs, percentile(0.5), percentile(0.95));

    // Cleared so the count below includes only this phase's jobs; the latencies stay for the exit
    // code.
    ended.clear();
    const qint64 memoryBefore = process_memory::statusKb(0, "VmRSS") * 1024;
    const QStringList printers{QStringLiteral("厨房"), QStringLiteral("吧台"), QStringLiteral("坏")};
    std::map<QString, QStringList> given;
    QElapsedTimer all;
    all.start();
    const QString shortReceipt = receiptOf(8);
    for (int i = 0; i < many; ++i) {
        // Round-robin over the three printers: 1000 jobs give 334 to the first and 333 to each of
        // the others.
        const QString &printer = printers[i % printers.size()];
        const QString key = QStringLiteral("many-%1").arg(i);
        given[printer] << key;
        pool.submit(key, printer, shortReceipt);
    }
    // Done once every submitted job has finished, whether printed or failed on the dead printer.
    waitFor([&] {
        int count = 0;
        for (const auto &[printer, keys] : ended)
            count += keys.size();
        return count >= many;
    });
    const qint64 memoryAfter = process_memory::statusKb(0, "VmRSS") * 1024;
    bool inOrder = true;
    for (const QString &printer : printers)
        inOrder = inOrder && ended[printer] == given[printer];
    // The first printer's count includes the latency phase, so those jobs are subtracted.
    std::printf("%d jobs over 3 printers, one dead: all accounted for in %.1f s, in order per printer: %s, "
                "printed %d + %d, memory +%.1f MB (target < 50 MB)\n",
                many, all.elapsed() / 1000.0, inOrder ? "yes" : "no", kitchen.printedCount() - jobs,
                bar.printedCount(), (memoryAfter - memoryBefore) / 1048576.0);
    // 0 only when p95 is under 150 ms, every printer finished in order and memory grew by less
    // than 50 MiB; otherwise 2.
    return percentile(0.95) < 150.0 && inOrder && memoryAfter - memoryBefore < 50 * 1048576 ? 0 : 2;
}
