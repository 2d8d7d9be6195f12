/*
 * Runs the simulated receipt printer as a program of its own. It reads the port, receipt folder
 * and print speed from the command line and starts the printer. It then reports the port and
 * device path, waits for SIGINT or SIGTERM, stops the printer and prints the receipt and
 * drawer-pulse counts. Exit code 2 means a bad option and 1 a failed start.
 */
#include "demo/escpos_simulator.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <csignal>
#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("A thermal receipt printer speaking ESC/POS on 127.0.0.1, and on a pseudo-terminal "
                       "as its USB device."));
    parser.addHelpOption();
    const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("TCP port; 0 takes a free one."),
                                  QStringLiteral("port"), QStringLiteral("9100"));
    const QCommandLineOption output(QStringLiteral("output"),
                                    QStringLiteral("Folder for the printed receipts (receipt-<n>.png)."),
                                    QStringLiteral("dir"));
    const QCommandLineOption speed(QStringLiteral("speed"),
                                   QStringLiteral("Print speed in dot rows a second; 0 prints at once."),
                                   QStringLiteral("rows"), QStringLiteral("1600"));
    parser.addOptions({port, output, speed});
    parser.process(app);

    bool portOk = false;
    const int portNumber = parser.value(port).toInt(&portOk);
    bool speedOk = false;
    const int rowsPerSecond = parser.value(speed).toInt(&speedOk);
    // Both values must be whole numbers; a port outside 0..65535 or a negative speed ends the
    // program before anything is opened.
    if (!portOk || portNumber < 0 || portNumber > 65535 || !speedOk || rowsPerSecond < 0) {
        std::fprintf(stderr, "escpos-printer-sim: bad --port or --speed\n");
        return 2;
    }

    // Block the stop signals before the printer's thread starts, so that only sigwait sees them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    // Without --output the receipts stay in memory only; a relative folder is made absolute
    // against the current directory.
    const QString outputDir = parser.isSet(output) ? QDir(parser.value(output)).absolutePath() : QString();
    EscposSimulator printer({quint16(portNumber), outputDir, rowsPerSecond});
    if (!printer.start()) {
        std::fprintf(stderr, "escpos-printer-sim: %s\n", qPrintable(printer.errorText()));
        return 1;
    }
    // printer.port() is the port actually bound, which differs from the argument when --port 0 was
    // given.
    std::printf("escpos-printer-sim ready: 127.0.0.1:%d, device %s%s%s\n", printer.port(),
                qPrintable(printer.devicePath()), outputDir.isEmpty() ? "" : ", receipts into ",
                qPrintable(outputDir));
    // Flushed at once because stdout to a pipe is fully buffered, and a process waiting for the
    // ready line would otherwise not see it.
    std::fflush(stdout);
    int signal = 0;
    sigwait(&stopSignals, &signal);
    printer.stop();
    std::printf("escpos-printer-sim: %d receipts printed, %d drawer pulses\n", printer.printedCount(),
                printer.drawerPulses());
    return 0;
}
