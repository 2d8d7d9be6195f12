#pragma once

#include "layers/http/http_client.h"

#include <QByteArray>
#include <QUrl>
#include <optional>

// Decisions of a transfer that need no network: which addresses it accepts, when a body is
// complete and how a finished reply turns into a status.
namespace http
{

// Only http and https: an address from a server must not reach local files (file:, qrc:, data:).
bool isSupportedUrl(const QUrl &url);

// Where a reply with this status and Location leads, when it is a redirect to follow: never from
// https to http, never away from http and https.
std::optional<QUrl> redirectTarget(const QUrl &current, int httpStatus, const QByteArray &location);

// True when the final status is a success (2xx).
bool isSuccessStatus(int httpStatus);

// The length announced to work-begin: Content-Length when it describes the body as delivered,
// 0 when none was sent or the body arrives content-encoded (then it counts the encoded bytes).
qint64 announcedLength(const std::optional<qint64> &contentLength, bool contentEncoded);

// A body whose announced length was not reached is incomplete (a connection that closed early).
bool bodyComplete(const std::optional<qint64> &contentLength, bool contentEncoded, qint64 received);

// True when a body breaks the limit maxBodyBytes (0: no limit), by the bytes received so far or
// by the length announced up front (which counts the body as delivered only when not encoded).
bool bodyTooLarge(const std::optional<qint64> &contentLength, bool contentEncoded, qint64 received,
                  qint64 maxBodyBytes);

// Status of a reply that finished without a failure of our own (timeout, abort, write error);
// connectionFailed when the connection broke or never opened.
Status replyStatus(bool connectionFailed, int httpStatus, bool complete);

// The port an address names, or its scheme's (443 for https, 80 for http).
int portOf(const QUrl &url);

// How a request goes to an HTTP proxy that forwards it (plain http): the target as a whole
// address, and the proxy's credentials when it has any.
struct ProxyForm {
    bool absolute = false;
    QByteArray authorization; // the Proxy-Authorization value; empty: none
};

// The GET request for url as it goes on the wire: the target and Host from the address, the
// headers of the settings that are set (a range only from a byte above 0), the body as stored, and
// the cookie header when given.
QByteArray requestHead(const QUrl &url, const Settings &settings, const QByteArray &cookie,
                       const ProxyForm &proxy = {});

} // namespace http
