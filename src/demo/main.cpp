/*
 * Starts the demo back end from the command line. It reads the folders, address, first port,
 * signing key and printer folder, starts a DemoServer with them, prints the server's hosts on one
 * ready line, and then waits for SIGINT or SIGTERM before stopping the server. Missing or bad
 * options end it with status 2, and a server that cannot start ends it with status 1.
 */
#include "demo/demo_server.h"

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
        QStringLiteral("The demo back end: the maker's servers on one address."));
    parser.addHelpOption();
    const QCommandLineOption docs(QStringLiteral("docs"), QStringLiteral("Folder of the served documents."),
                                  QStringLiteral("dir"));
    const QCommandLineOption dist(QStringLiteral("dist"),
                                  QStringLiteral("Program folder that holds 7za.dll and cef79.7z."),
                                  QStringLiteral("dir"));
    const QCommandLineOption address(QStringLiteral("address"), QStringLiteral("Address to listen on."),
                                     QStringLiteral("ip"), QStringLiteral("127.0.0.1"));
    const QCommandLineOption port(QStringLiteral("base-port"), QStringLiteral("First of five ports."),
                                  QStringLiteral("port"), QStringLiteral("18080"));
    const QCommandLineOption signingKey(
        QStringLiteral("signing-key"),
        QStringLiteral(
            "Unencrypted minisign secret key that signs what is served (default: the build's demo key)."),
        QStringLiteral("file"), QStringLiteral(DEMO_SECRET_KEY));
    const QCommandLineOption printerOutput(
        QStringLiteral("printer-output"),
        QStringLiteral("Folder for the receipts the simulated printer prints (receipt-<n>.png)."),
        QStringLiteral("dir"));
    parser.addOptions({docs, dist, address, port, signingKey, printerOutput});
    parser.process(app);

    // --docs and --dist have no defaults, so if either is missing the program ends before anything
    // starts.
    if (!parser.isSet(docs) || !parser.isSet(dist)) {
        std::fprintf(stderr, "demo-backend: --docs and --dist are required\n");
        return 2;
    }
    bool portOk = false;
    const int basePort = parser.value(port).toInt(&portOk);
    // A value that is not a number fails portOk. The ceiling of 65530 keeps the ports numbered
    // after the base below 65536.
    if (!portOk || basePort <= 0 || basePort > 65530) {
        std::fprintf(stderr, "demo-backend: bad --base-port\n");
        return 2;
    }

    // Block the stop signals before the server threads start, so that only sigwait sees them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    // Both folders are made absolute here, so a relative argument is resolved against the working
    // folder at start. The last field, the printer folder, stays empty unless --printer-output is
    // given.
    DemoServer::Options options{QDir(parser.value(docs)).absolutePath(),
                                QDir(parser.value(dist)).absolutePath(),
                                parser.value(address),
                                basePort,
                                parser.value(signingKey),
                                QString()};
    if (parser.isSet(printerOutput))
        options.printerOutputDir = QDir(parser.value(printerOutput)).absolutePath();
    DemoServer server(options);
    if (!server.start()) {
        std::fprintf(stderr, "demo-backend: %s\n", qPrintable(server.errorText()));
        return 1;
    }
    std::printf("demo-backend ready: manifest %s, update %s, files %s, components %s, web %s, printer %s\n",
                qPrintable(server.host(0)), qPrintable(server.host(1)), qPrintable(server.host(2)),
                qPrintable(server.host(3)), qPrintable(server.host(4)), qPrintable(server.host(5)));
    // The ready line is flushed at once, so that a reader on a pipe sees it before the program
    // blocks in sigwait.
    std::fflush(stdout);
    int signal = 0;
    // Returns once either blocked stop signal is pending. The signal's number is not used: both
    // stop the server the same way and end with status 0.
    sigwait(&stopSignals, &signal);
    server.stop();
    return 0;
}
