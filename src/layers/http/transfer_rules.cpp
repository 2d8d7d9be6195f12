/*
 * Holds the decisions a transfer makes without touching the network. It decides which URLs may be
 * fetched and where a redirect leads. It judges whether a body's length is complete or over its
 * limit, and maps a finished reply to a Status. It also builds the exact bytes of a GET request
 * head.
 */
#include "layers/http/transfer_rules.h"

#include "layers/http/client_identity.h"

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
    // A downgrade from https to http gives no target, so that redirect is not followed.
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
    // A negative Content-Length is treated as if none was sent.
    if (!contentLength || contentEncoded || *contentLength < 0)
        return 0;
    return *contentLength;
}

bool bodyComplete(const std::optional<qint64> &contentLength, bool contentEncoded, qint64 received)
{
    // Without a length, or when the length counts encoded bytes, the received count cannot be
    // compared, so the body is taken as complete.
    if (!contentLength || contentEncoded)
        return true;
    return received >= *contentLength;
}

bool bodyTooLarge(const std::optional<qint64> &contentLength, bool contentEncoded, qint64 received,
                  qint64 maxBodyBytes)
{
    if (maxBodyBytes <= 0)
        return false;
    // Example with a limit of 1000: an unencoded reply announcing 5000 is too large before any
    // byte arrives, while an encoded one is caught only once received passes 1000.
    return received > maxBodyBytes || (contentLength && !contentEncoded && *contentLength > maxBodyBytes);
}

Status replyStatus(bool connectionFailed, int httpStatus, bool complete)
{
    // The order of checks matters: a 4xx or 5xx status wins even when the connection then broke.
    // Status 0 is a network error, and a 1xx or unfollowed 3xx is an HTTP error.
    if (httpStatus >= 400)
        return Status::HttpError;
    if (connectionFailed)
        return Status::NetworkError;
    if (!isSuccessStatus(httpStatus))
        return httpStatus == 0 ? Status::NetworkError : Status::HttpError;
    // A 2xx reply whose body fell short of its Content-Length is a NetworkError.
    return complete ? Status::Ok : Status::NetworkError;
}

int portOf(const QUrl &url)
{
    return url.port(url.scheme().toLower() == QLatin1String("https") ? 443 : 80);
}

QByteArray requestHead(const QUrl &url, const Settings &settings, const QByteArray &cookie,
                       const ProxyForm &proxy)
{
    QByteArray target = url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
    if (target.isEmpty() || target.startsWith('?'))
        target.prepend('/');
    QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
    // An IPv6 literal needs brackets in Host, so its colons are not read as a port.
    if (host.contains(':'))
        host = '[' + host + ']';
    if (url.port() != -1 && url.port() != portOf(url.adjusted(QUrl::RemovePort)))
        host += ':' + QByteArray::number(url.port());

    if (proxy.absolute)
        target.prepend(url.scheme().toLower().toLatin1() + "://" + host);

    QByteArray head;
    head.reserve(256 + target.size() + cookie.size());
    head += "GET " + target + " HTTP/1.1\r\nHost: " + host + "\r\n";
    if (!proxy.authorization.isEmpty())
        head += "Proxy-Authorization: " + proxy.authorization + "\r\n";
    if (!settings.accept.isEmpty())
        head += "Accept: " + settings.accept + "\r\n";
    // Every request says which program and till asks, after the browser identity it presents.
    if (const QByteArray userAgent = userAgentWithIdentity(settings.userAgent); !userAgent.isEmpty())
        head += "User-Agent: " + userAgent + "\r\n";
    // The body as stored: a compressed body's length is not the file's, which breaks sizes and
    // progress.
    head += "Accept-Encoding: identity\r\nConnection: keep-alive\r\n";
    // A rangeFrom of 1000 asks for "bytes=1000-", everything from that byte on. If-Range is sent
    // only together with a range.
    if (settings.rangeFrom > 0) {
        head += "Range: bytes=" + QByteArray::number(settings.rangeFrom) + "-\r\n";
        if (!settings.ifRange.isEmpty())
            head += "If-Range: " + settings.ifRange + "\r\n";
    }
    if (!cookie.isEmpty())
        head += "Cookie: " + cookie + "\r\n";
    // The empty line ends the head; a GET carries no body.
    head += "\r\n";
    return head;
}

} // namespace http
