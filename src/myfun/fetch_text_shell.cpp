/*
 * The shell's transfer: one GET with its browser identity, a 6000 ms read timeout, the overall
 * deadline and the body cap, logged with its elapsed time; any failure gives an empty body.
 */
#include "myfun/fetch_text.h"

#include "layers/http/http_client.h"
#include "myfun/transfer_log.h"

namespace
{
Q_LOGGING_CATEGORY(lcFetch, "quorvel.fetch")
} // namespace

QByteArray FetchBody(const QString &url)
{
    http::Settings settings;
    settings.accept = myfun::shellAccept;
    settings.userAgent = myfun::shellUserAgent;
    settings.readTimeoutMs = 6000;
    settings.deadlineMs = myfun::shellFetchTextDeadlineMs;
    settings.maxBodyBytes = myfun::maxFetchTextBytes;

    QByteArray body;
    QElapsedTimer clock;
    clock.start();
    const http::Result result = http::get(QUrl(url), settings, &body);
    logTransfer(lcFetch(), "fetch", QUrl(url), result, clock);
    if (!result.ok())
        return {};
    return body;
}

QString FetchText(const QString &url)
{
    // Invalid UTF-8 sequences become replacement characters rather than failing the call.
    return QString::fromUtf8(FetchBody(url));
}
