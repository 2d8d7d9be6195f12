#pragma once

#include <QString>
#include <QtGlobal>

// How a program fetches the small documents it reads (launch manifest, update list, their
// signatures): the browser identity it presents to the servers and how long it waits.
struct FetchProfile {
    const char *accept;    // Accept header
    const char *userAgent; // User-Agent header
    int readTimeoutMs;     // no byte for this long fails the fetch
    int deadlineMs;        // bound on the whole fetch; 0 = none
};

// The documents are a few kilobytes; a body longer than this fails the fetch instead of filling
// the memory.
inline constexpr qint64 maxFetchTextBytes = 4 * 1024 * 1024;

// The shell presents the old browser identity. It fetches its launch manifest before its window
// appears: however slowly a server trickles, the fetch ends after 15 s, so the window always comes.
inline constexpr FetchProfile shellFetchProfile{
    "*/*",
    "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1; InfoPath.2; .NET CLR 2.0.50727; .NET4.0C; "
    ".NET4.0E; .NET CLR 3.0.04506.648; .NET CLR 3.5.21022)",
    6000, 15000};

// The updater presents the newer identity and waits for data, not for the whole document.
inline constexpr FetchProfile updaterFetchProfile{
    "text/html,application/xhtml+xml,application/xml;q=0.9,image/avif,"
    "image/webp,image/apng,*/*;q=0.8,application/signed-exchange;v=b3;q=0.9",
    "Mozilla/5.0 (Windows NT 6.1; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/86.0.4240.198 "
    "Safari/537.36",
    10000, 0};

// The whole body of an HTTP GET of url, decoded as UTF-8; empty text on any failure (bad address,
// name lookup, connection, read timeout or deadline, error status, a body longer than
// maxFetchTextBytes), with no message but a log line. Blocks its caller while the window's event
// loop keeps running.
QString FetchText(const QString &url, const FetchProfile &profile);

// The same transfer, the body as it came: what a signature is checked against.
QByteArray FetchBody(const QString &url, const FetchProfile &profile);
