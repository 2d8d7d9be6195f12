#include "layers/http/transfer_rules.h"

namespace http
{

bool isSupportedUrl(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty();
}

std::optional<QUrl> redirectTarget(const QUrl &current, int httpStatus, const QByteArray &location)
{
    const bool redirect =
        httpStatus == 301 || httpStatus == 302 || httpStatus == 303 || httpStatus == 307 || httpStatus == 308;
    if (!redirect || location.trimmed().isEmpty())
        return std::nullopt;
    const QUrl target = current.resolved(QUrl::fromEncoded(location.trimmed()));
    if (!isSupportedUrl(target))
        return std::nullopt;
    if (current.scheme().toLower() == QLatin1String("https") &&
        target.scheme().toLower() != QLatin1String("https"))
        return std::nullopt;
    return target;
}

bool isSuccessStatus(int httpStatus)
{
    return httpStatus >= 200 && httpStatus <= 299;
}

qint64 announcedLength(const std::optional<qint64> &contentLength, bool contentEncoded)
{
    if (!contentLength || contentEncoded || *contentLength < 0)
        return 0;
    return *contentLength;
}

bool bodyComplete(const std::optional<qint64> &contentLength, bool contentEncoded, qint64 received)
{
    if (!contentLength || contentEncoded)
        return true;
    return received >= *contentLength;
}

bool bodyTooLarge(const std::optional<qint64> &contentLength, bool contentEncoded, qint64 received,
                  qint64 maxBodyBytes)
{
    if (maxBodyBytes <= 0)
        return false;
    return received > maxBodyBytes || (contentLength && !contentEncoded && *contentLength > maxBodyBytes);
}

Status replyStatus(QNetworkReply::NetworkError error, int httpStatus, bool complete)
{
    if (httpStatus >= 400)
        return Status::HttpError;
    if (error != QNetworkReply::NoError)
        return Status::NetworkError;
    if (!isSuccessStatus(httpStatus))
        return httpStatus == 0 ? Status::NetworkError : Status::HttpError;
    return complete ? Status::Ok : Status::NetworkError;
}

} // namespace http
