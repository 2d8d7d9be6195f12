/*
 * Turns a FetchProfile into http::Settings with the body capped at maxFetchTextBytes, runs one
 * blocking GET into memory, and logs the outcome with its elapsed time. It then returns the body,
 * or nothing on failure.
 */
#include "layers/http/fetch_text.h"

#include "layers/http/http_client.h"
#include "layers/http/transfer_log.h"

namespace
{
Q_LOGGING_CATEGORY(lcFetch, "quorvel.fetch")
} // namespace

QByteArray FetchBody(const QString &url, const FetchProfile &profile)
{
    http::Settings settings;
    settings.accept = profile.accept;
    settings.userAgent = profile.userAgent;
    settings.readTimeoutMs = profile.readTimeoutMs;
    settings.deadlineMs = profile.deadlineMs;
    settings.maxBodyBytes = maxFetchTextBytes;

    QByteArray body;
    QElapsedTimer clock;
    clock.start();
    const http::Result result = http::get(QUrl(url), settings, &body);
    logTransfer(lcFetch(), "fetch", QUrl(url), result, clock);
    // Failure returns an empty array, so callers cannot tell a failed fetch from an empty body.
    if (!result.ok())
        return {};
    return body;
}

QString FetchText(const QString &url, const FetchProfile &profile)
{
    return QString::fromUtf8(FetchBody(url, profile));
}
