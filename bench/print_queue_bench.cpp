// Receipts from a page loop to the printer through the real shell: the page's own time per
// test.myfunc call, every receipt on paper in call order, and the shell's memory growth. The
// same loop runs side by side in a shell with no printer chosen (nothing printed: the bridge
// alone), the floor for the page's time.
// Usage: print_queue_bench [receipts=1000] [queue=Receipt-PDF]
//   needs an X display, CUPS with the queue (cups-pdf writing to $RECEIPT_PDF_DIR or ~/PDF), and
//   its own PID namespace: unshare -p -f --mount-proc print_queue_bench; as root
//   QTWEBENGINE_DISABLE_SANDBOX=1.
#include "demo_signature.h"
#include "process_memory.h"
#include "shell_folder.h"
#include "support/receipt_pdfs.h"
#include "support/x11_windows.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <httplib.h>
#include <mutex>
#include <thread>
#include <vector>

namespace
{

// Receipt i: a header, ten rows carrying i in binary (a mark at the first column for 0, at the
// second for 1), and twelve item rows: 23 rows. cups-pdf keeps the places of the texts, not
// their letters, so the number is read back from the places.
const char *const pageTemplate = R"(<!DOCTYPE html><html><head><meta charset="utf-8"></head><body><script>
var count = %1, times = [];
function receipt(i) {
  var rows = [[{title: 'RECEIPT', iscenter: 1, isbold: 1, size: 14}]];
  for (var b = 0; b < 10; ++b)
    rows.push((i >> b) & 1 ? [{title: ''}, {title: 'X'}] : [{title: 'X'}]);
  for (var k = 0; k < 12; ++k)
    rows.push([{title: 'Item ' + k}, {title: '1'}, {title: '18.00'}]);
  return JSON.stringify(rows);
}
function run() {
  for (var i = 0; i < count; ++i) {
    var job = receipt(i);
    var start = performance.now();
    test.myfunc(job, '');
    times.push(performance.now() - start);
  }
  fetch('/times', {method: 'POST', body: times.join(',')});
}
fetch('/ready').then(function () { setTimeout(run, 3000); });
</script></body></html>)";

struct Shared {
    std::mutex lock;
    QElapsedTimer clock;
    qint64 readyAt = -1;
    std::vector<double> times;
};

struct Round {
    std::vector<double> times; // ms per call, page side
    qint64 baselineKb = 0;
    qint64 peakKb = 0;
    qint64 printMs = -1; // from the loop's start to the last receipt on paper
    int receipts = 0;
    bool inOrder = false;
};

// The receipt number a PDF carries, or -1.
int numberOn(const QString &pdf)
{
    QProcess bbox;
    bbox.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), QStringLiteral("-l"),
                                             QStringLiteral("1"), pdf, QStringLiteral("-")});
    if (!bbox.waitForFinished(60000) || bbox.exitCode() != 0)
        return -1;
    static const QRegularExpression word(QStringLiteral(R"re(<word xMin="([\d.]+)" yMin="([\d.]+)")re"));
    std::vector<std::pair<double, double>> words; // (y, x)
    for (auto it = word.globalMatch(QString::fromUtf8(bbox.readAllStandardOutput())); it.hasNext();) {
        const auto match = it.next();
        words.emplace_back(match.captured(2).toDouble(), match.captured(1).toDouble());
    }
    if (words.size() < 1 + 10 + 12) // the header, one mark a bit, at least a word an item row
        return -1;
    std::stable_sort(words.begin(), words.end());
    double firstColumn = words.back().second;
    for (std::size_t i = 11; i < words.size(); ++i)
        firstColumn = std::min(firstColumn, words[i].second);
    int number = 0;
    for (int bit = 0; bit < 10; ++bit) {
        if (words[1 + bit].second > firstColumn + 50) // the second column starts 3.8 cm (108 pt) in
            number |= 1 << bit;
    }
    return number;
}

Round runRound(const QString &shell, const QString &printer, int receipts, Shared &shared, int port)
{
    {
        std::lock_guard<std::mutex> guard(shared.lock);
        shared.readyAt = -1;
        shared.times.clear();
    }
    QTemporaryDir settingsDir;
    QFile settings(settingsDir.filePath(QStringLiteral("pavlune.ini")));
    settings.open(QIODevice::WriteOnly);
    settings.write(QStringLiteral("[receipt]\nReceiptPrinterName=%1\n").arg(printer).toUtf8());
    settings.close();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PAVLUNE_MANIFEST_HOST"), QStringLiteral("127.0.0.1:%1").arg(port));
    environment.insert(QStringLiteral("PAVLUNE_SETTINGS_FILE"), settings.fileName());
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    const QDateTime since = QDateTime::currentDateTime().addSecs(-1);
    process.start(shell, {});
    process.waitForStarted();

    Round round;
    QElapsedTimer clock;
    clock.start();
    const auto page = [&] {
        std::lock_guard<std::mutex> guard(shared.lock);
        return std::make_pair(shared.readyAt, shared.times.size());
    };
    // The baseline: the page is loaded and its loop has not started (it waits 3 s).
    while (page().first < 0 && clock.elapsed() < 120000)
        QThread::msleep(50);
    QThread::msleep(2000);
    round.baselineKb = process_memory::statusKb(process.processId(), "VmRSS");
    round.peakKb = round.baselineKb;
    QElapsedTimer loop;
    loop.start();
    const qint64 deadline = 120000 + receipts * 2000LL;
    while (clock.elapsed() < deadline) {
        round.peakKb = std::max<qint64>(round.peakKb, process_memory::statusKb(process.processId(), "VmRSS"));
        const bool pageDone = page().second > 0;
        if (pageDone && (printer.isEmpty() || receipt_pdfs::since(since).size() >= receipts))
            break;
        QThread::msleep(200);
    }
    if (!printer.isEmpty())
        round.printMs = loop.elapsed() - 1000;
    for (x11::Window window : x11::visibleWindowsOf(process.processId()))
        x11::requestClose(window);
    if (!process.waitForFinished(30000))
        process.kill();
    process.waitForFinished(10000);
    {
        std::lock_guard<std::mutex> guard(shared.lock);
        round.times = shared.times;
    }
    if (!printer.isEmpty()) {
        QStringList pdfs;
        for (const QFileInfo &pdf : receipt_pdfs::since(since))
            pdfs << pdf.filePath();
        round.receipts = static_cast<int>(pdfs.size());
        round.inOrder = round.receipts == receipts;
        for (int i = 0; i < round.receipts && round.inOrder; ++i)
            round.inOrder = numberOn(pdfs.at(i)) == i;
    }
    return round;
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(p * values.size()))];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int receipts = argc > 1 ? std::clamp(std::atoi(argv[1]), 1, 1024) : 1000;
    const QString queue = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("Receipt-PDF");
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");

    Shared shared;
    shared.clock.start();
    httplib::Server server;
    const int port = server.bind_to_any_port("127.0.0.1");
    const std::string address = "http://127.0.0.1:" + std::to_string(port);
    const std::string page = QString::fromUtf8(pageTemplate).arg(receipts).toStdString();
    server.Get("/pos.html", [&](const httplib::Request &, httplib::Response &r) {
        r.set_content(page, "text/html; charset=utf-8");
    });
    server.Get("/ready", [&](const httplib::Request &, httplib::Response &r) {
        std::lock_guard<std::mutex> guard(shared.lock);
        shared.readyAt = shared.clock.elapsed();
        r.set_content("ok", "text/plain");
    });
    server.Post("/times", [&](const httplib::Request &request, httplib::Response &r) {
        std::lock_guard<std::mutex> guard(shared.lock);
        for (const QString &time : QString::fromStdString(request.body).split(QLatin1Char(',')))
            shared.times.push_back(time.toDouble());
        r.set_content("ok", "text/plain");
    });
    const std::string manifest =
        R"({"version":"260119","isupdate":0,"softname":"bench","weburl":")" + address + "/pos.html\"}";
    server.Get("/api/index.php", [&](const httplib::Request &, httplib::Response &r) {
        r.set_content(manifest, "application/json");
    });
    server.Get("/api/index.php.minisig", [&](const httplib::Request &, httplib::Response &r) {
        r.set_content(demoSignature(QByteArray::fromStdString(manifest)).toStdString(), "text/plain");
    });
    std::thread serving([&] { server.listen_after_bind(); });

    QTemporaryDir folder;
    const QString shell = makeShellProgramFolder(folder);

    const Round printing = runRound(shell, queue, receipts, shared, port);
    const Round bare = runRound(shell, QString(), receipts, shared, port);
    server.stop();
    serving.join();

    const double median = percentile(printing.times, 0.5);
    const double growthMb = (printing.peakKb - printing.baselineKb) / 1024.0;
    std::printf("%d receipts on %s: page per call median %.3f ms, p95 %.3f ms, max %.3f ms, loop %.0f ms\n",
                receipts, qPrintable(queue), median, percentile(printing.times, 0.95),
                percentile(printing.times, 1.0), [&] {
                    double sum = 0;
                    for (double t : printing.times)
                        sum += t;
                    return sum;
                }());
    std::printf("  on paper: %d of %d, in call order: %s, last one %.1f s after the loop started\n",
                printing.receipts, receipts, printing.inOrder ? "yes" : "no", printing.printMs / 1000.0);
    std::printf("  shell memory: %.1f MB before the loop, peak growth %.1f MB\n",
                printing.baselineKb / 1024.0, growthMb);
    std::printf(
        "no printer (the bridge alone): page per call median %.3f ms, p95 %.3f ms; memory growth %.1f MB\n",
        percentile(bare.times, 0.5), percentile(bare.times, 0.95), (bare.peakKb - bare.baselineKb) / 1024.0);
    std::printf("targets: median < 5 ms, all in order, growth < 50 MB\n");
    const bool met = static_cast<int>(printing.times.size()) == receipts && median < 5.0 &&
                     printing.inOrder && growthMb < 50.0;
    return met ? 0 : 2;
}
