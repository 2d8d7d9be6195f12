// The updater's download run against curl fetching the same files from the same server in the
// same process run: 2,000 files of 20 KB, then one file of 1 GiB. Prints wall time, the ratio
// and peak memory. Usage: updater_run_bench [small-file count] [large-file MiB]
#include "support/test_http_server.h"
#include "update/tform1.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cstdio>
#include <sys/resource.h>

namespace
{

struct Files {
    QStringList names;
    qint64 bytes = 0;
};

long peakKilobytes(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return usage.ru_maxrss;
}

QString entry(const QString &name, qint64 size)
{
    return QStringLiteral(R"({"tofilename":"out\\%1","filename":"%1","size":"%2","uptime":""})")
        .arg(name)
        .arg(size);
}

// Serves every file and a list naming them; the list's total is what the run is measured against.
void serve(TestHttpServer &server, const QString &source, const Files &files)
{
    QStringList entries;
    for (const QString &name : files.names) {
        server.serveFile(QStringLiteral("/static/") + name, source + name);
        entries.append(entry(name, QFileInfo(source + name).size()));
    }
    server.serveBody(QStringLiteral("/api/index.php"),
                     ("{\"status\":1,\"updatelist\":[" + entries.join(QLatin1Char(',')) + "]}").toUtf8());
}

double runUpdater(TestHttpServer &server, const QString &folder)
{
    UpdaterOptions options;
    options.programFolder = folder;
    options.listHost = server.host();
    options.fileHost = server.host();
    options.clock = [] { return QDateTime::currentSecsSinceEpoch(); };
    options.endProcess = [](const QString &) {};
    TForm1 form(options);
    QElapsedTimer timer;
    timer.start();
    form.CnButton1Click();
    const double seconds = timer.nsecsElapsed() / 1e9;
    if (form.failedFiles() != 0)
        std::fprintf(stderr, "updater: %d files failed\n", form.failedFiles());
    return seconds;
}

double runCurl(TestHttpServer &server, const QString &folder, const Files &files)
{
    // One curl process for all files, so that its start-up is paid once.
    QFile config(folder + QStringLiteral("curl.cfg"));
    config.open(QIODevice::WriteOnly);
    for (const QString &name : files.names)
        config.write(("url = \"" + server.url(QStringLiteral("/static/") + name) + "\"\noutput = \"" +
                      folder + QStringLiteral("curl/") + name + "\"\n")
                         .toUtf8());
    config.close();
    QDir().mkpath(folder + QStringLiteral("curl"));
    QElapsedTimer timer;
    timer.start();
    QProcess curl;
    curl.start(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("-K"), config.fileName()});
    curl.waitForFinished(-1);
    return timer.nsecsElapsed() / 1e9;
}

void compare(const char *name, TestHttpServer &server, const QString &source, const Files &files)
{
    QTemporaryDir target;
    serve(server, source, files);
    const QString folder = target.path() + QLatin1Char('/');
    const long before = peakKilobytes(RUSAGE_SELF);
    const double curlSeconds = runCurl(server, folder, files);
    const double updaterSeconds = runUpdater(server, folder);
    std::printf("%-22s %6lld files %10.1f MiB  updater %8.2f s  curl %8.2f s  ratio %5.2f  "
                "peak RSS updater process %ld MiB (before run %ld MiB), curl %ld MiB\n",
                name, static_cast<long long>(files.names.size()), files.bytes / 1048576.0, updaterSeconds,
                curlSeconds, updaterSeconds / curlSeconds, peakKilobytes(RUSAGE_SELF) / 1024, before / 1024,
                peakKilobytes(RUSAGE_CHILDREN) / 1024);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (QStandardPaths::findExecutable(QStringLiteral("curl")).isEmpty()) {
        std::fprintf(stderr, "curl is needed for the comparison\n");
        return 1;
    }
    const int smallCount = argc > 1 ? std::atoi(argv[1]) : 2000;
    const qint64 largeMiB = argc > 2 ? std::atoll(argv[2]) : 1024;

    QTemporaryDir sourceDir;
    const QString source = sourceDir.path() + QLatin1Char('/');
    Files small;
    const QByteArray twenty(20 * 1024, 's');
    for (int i = 0; i < smallCount; ++i) {
        const QString name = QStringLiteral("s%1.bin").arg(i, 5, 10, QLatin1Char('0'));
        QFile file(source + name);
        file.open(QIODevice::WriteOnly);
        file.write(twenty);
        small.names.append(name);
        small.bytes += twenty.size();
    }
    Files large;
    {
        QFile file(source + QStringLiteral("large.bin"));
        file.open(QIODevice::WriteOnly);
        file.resize(largeMiB * 1048576); // sparse: reads as zeros without filling the disk first
        large.names.append(QStringLiteral("large.bin"));
        large.bytes = file.size();
    }

    TestHttpServer server;
    compare("small files", server, source, small);
    compare("one large file", server, source, large);
    return 0;
}
