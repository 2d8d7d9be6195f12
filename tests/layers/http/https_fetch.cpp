// Fetches one address the way the programs do, in a process of its own, so that each test case
// starts with its own environment (the certificate variables are read once per process).
//   https_fetch get URL        http::get; exit code: the status (0 ok), standard output: the
//                              body, or the error text on failure
//   https_fetch fetchtext URL  FetchText; standard output: its text
#include "layers/http/fetch_text.h"
#include "layers/http/http_client.h"

#include <QCoreApplication>
#include <QFile>

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() != 3)
        return 100;
    QFile out;
    if (!out.open(stdout, QIODevice::WriteOnly))
        return 101;
    if (arguments[1] == QLatin1String("fetchtext")) {
        out.write(FetchText(arguments[2], updaterFetchProfile).toUtf8());
        return 0;
    }
    http::Settings settings;
    settings.readTimeoutMs = 10000;
    QByteArray body;
    const http::Result result = http::get(QUrl(arguments[2]), settings, &body);
    out.write(result.ok() ? body : result.errorText.toUtf8());
    return static_cast<int>(result.status);
}
