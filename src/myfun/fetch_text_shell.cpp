#include "myfun/fetch_text.h"

#include "layers/http/http_client.h"

QByteArray FetchBody(const QString &url)
{
    http::Settings settings;
    settings.accept = myfun::shellAccept;
    settings.userAgent = myfun::shellUserAgent;
    settings.readTimeoutMs = 6000;
    settings.deadlineMs = myfun::shellFetchTextDeadlineMs;
    settings.maxBodyBytes = myfun::maxFetchTextBytes;

    QByteArray body;
    if (!http::get(QUrl(url), settings, &body).ok())
        return {};
    return body;
}

QString FetchText(const QString &url)
{
    return QString::fromUtf8(FetchBody(url));
}
