#pragma once

#include <QString>
#include <QtGlobal>

// The browser identities the two programs present to the servers: Accept and User-Agent. The
// shell's sends the old one, the updater's the newer one.
namespace myfun
{
inline constexpr char shellAccept[] = "*/*";
inline constexpr char shellUserAgent[] =
    "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1; InfoPath.2; .NET CLR 2.0.50727; .NET4.0C; "
    ".NET4.0E; .NET CLR 3.0.04506.648; .NET CLR 3.5.21022)";
inline constexpr char updateAccept[] =
    "text/html,application/xhtml+xml,application/xml;q=0.9,image/avif,"
    "image/webp,image/apng,*/*;q=0.8,application/signed-exchange;v=b3;q=0.9";
inline constexpr char updateUserAgent[] =
    "Mozilla/5.0 (Windows NT 6.1; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/86.0.4240.198 "
    "Safari/537.36";

// The documents FetchText reads (launch manifest, update list) are a few kilobytes; a body longer
// than this fails the fetch instead of filling the memory.
inline constexpr qint64 maxFetchTextBytes = 4 * 1024 * 1024;
// The shell fetches its launch manifest before its window appears: however slowly a server
// trickles, the fetch ends after this long, so the window always comes.
inline constexpr int shellFetchTextDeadlineMs = 15000;
} // namespace myfun

// The whole body of an HTTP GET of url, decoded as UTF-8; empty text on any failure (bad address,
// name lookup, connection, read timeout, error status, a body longer than maxFetchTextBytes), with
// no message. Blocks its caller while the window's event loop keeps running. Each program links
// its own version: the shell's waits at most 6000 ms for data and shellFetchTextDeadlineMs in
// all, the updater's 10000 ms for data.
QString FetchText(const QString &url);

// The same transfer, the body as it came: what a signature is checked against.
QByteArray FetchBody(const QString &url);
