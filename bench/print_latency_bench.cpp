// Call-to-spooled latency of receipt printing: from the job text arriving at printReceiptOn (one
// receipt printed now, with the settings texts the shell keeps) to the job handed to CUPS (the print
// document ended), over many jobs on a real queue.
// Usage: print_latency_bench [jobs=100] [queue=Receipt-PDF]   (needs a display or QT_QPA_PLATFORM=offscreen)
#include "pavlune/printing/receipt_fonts.h"
#include "pavlune/printing/receipt_print.h"
#include "pavlune/printing/receipt_settings.h"

#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    receipt::registerReceiptFonts();
    const int jobs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100;
    const QString queue = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("Receipt-PDF");
    if (receipt::findPrinter(queue).isEmpty()) {
        std::fprintf(stderr, "no printer named %s\n", qPrintable(queue));
        return 2;
    }
    // The texts a shell started now would print with.
    const receipt::ReceiptSettingsTexts texts = receipt::loadReceiptSettings().texts;

    const QString job = QStringLiteral(
        R"([[{"title":"Quorvel 演示店","iscenter":1,"isbold":1,"size":14}],[{"title":"桌号: A3"}],)"
        R"([{"title":"","isline":1}],[{"title":"宫保鸡丁"},{"title":"1"},{"title":"28.00"}],)"
        R"([{"title":"蛋炒饭<br>不要葱"},{"title":"2"},{"title":"24.00"}],[{"title":"","isline":1}],)"
        R"([{"title":"合计"},{"title":""},{"title":"52.00","isbold":1}],[{"title":"谢谢惠顾","iscenter":1}]])");
    std::vector<double> latencies;
    for (int i = 0; i < jobs; ++i) {
        QElapsedTimer timer;
        timer.start();
        receipt::printReceiptOn(queue, texts, job);
        latencies.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(latencies.begin(), latencies.end());
    const auto percentile = [&](double p) {
        return latencies[std::min(latencies.size() - 1, static_cast<std::size_t>(p * latencies.size()))];
    };
    std::printf("%d jobs on %s: p50 %.1f ms, p95 %.1f ms, max %.1f ms (target p95 < 150 ms)\n", jobs,
                qPrintable(queue), percentile(0.50), percentile(0.95), latencies.back());
    return percentile(0.95) < 150.0 ? 0 : 2;
}
