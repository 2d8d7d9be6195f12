/*
 * The updater's transfer: the newer browser identity, a 10000 ms read timeout and the body cap,
 * with no overall deadline and no log.
 */
#include "myfun/fetch_text.h"

#include "layers/http/http_client.h"

QByteArray FetchBody(const QString &url)
{
    http::Settings settings;
    settings.accept = myfun::updateAccept;
    settings.userAgent = myfun::updateUserAgent;
    settings.readTimeoutMs = 10000;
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
