#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <functional>

// HTTP/1.1 transfers, spoken by this layer on Qt's sockets (TLS for https). Each call here blocks its caller
// in a nested event loop (blocking_wait.h) around an asynchronous transfer (transfer.h), so the window thread
// keeps repainting, ticking timers and serving menus while it waits; every event below is delivered on that
// thread. Transfers share the connections to a host, as a browser does; cookies and everything else a server
// sets last for one transfer only.
namespace http
{

class BodyCheck; // body_check.h

// What a client sends by default when its caller sets neither header: for transfers that make no
// request setting of their own.
inline constexpr char defaultAccept[] = "text/html, */*";
inline constexpr char defaultUserAgent[] = "Mozilla/3.0 (compatible; Indy Library)";

struct Settings {
    QByteArray accept;       // Accept header, sent as given
    QByteArray userAgent;    // User-Agent header, sent as given
    int readTimeoutMs = 0;   // inactivity bound: no byte for this long fails the transfer; 0 = none
    int deadlineMs = 0;      // bound on the whole transfer, redirects included; 0 = none
    qint64 maxBodyBytes = 0; // a longer body (announced or received) fails the transfer; 0 = none
    // A resumed download asks for the body from this byte on (Range), but only while the file
    // is still the one of this validator (If-Range); 0: the whole body, as every other transfer.
    qint64 rangeFrom = 0;
    QByteArray ifRange;
};

// Work-begin (announced length, 0 when none), work (cumulative bytes) and work-end (bytes).
struct TransferEvents {
    std::function<void(qint64 announced)> workBegin;
    std::function<void(qint64 received)> work;
    std::function<void(qint64 received)> workEnd;
};

// What a downloaded file is: a program is runnable as it is put in place (on systems with
// permission bits: executable wherever it is readable), never for a moment without it.
enum class FileKind { Data, Program };

enum class Status { Ok, HttpError, NetworkError, Timeout, Aborted, WriteError, VerifyFailed, TooLarge };

struct Result {
    Status status = Status::NetworkError;
    int httpStatus = 0; // final status code, 0 when none arrived
    qint64 bytes = 0;   // body bytes received
    QString errorText;  // for logs and tests; never shown by the callers of the system
    bool ok() const { return status == Status::Ok; }
};

// GET into memory. The body is only filled on success.
Result get(const QUrl &url, const Settings &settings, QByteArray *body, const TransferEvents &events = {});

// GET into a file. The body streams into a temporary file beside the target, which replaces the
// target by rename only after the whole body arrived (and, when a check is given, passed it) and
// was made durable. On any failure the target is left as it was,
// or not created, and the temporary file is removed. The request and its progress come before
// any failure to write the target. Memory stays bounded whatever the size. DownloadBatch puts
// many files in place together.
Result download(const QUrl &url, const QString &targetPath, const Settings &settings,
                const TransferEvents &events = {}, BodyCheck *check = nullptr,
                FileKind kind = FileKind::Data);

// The same as download(), but a cut leaves what arrived kept beside the target, and the next
// download of the same target asks only for the rest (resumable_download.h).
Result downloadResumable(const QUrl &url, const QString &targetPath, const Settings &settings,
                         const TransferEvents &events = {}, BodyCheck *check = nullptr,
                         FileKind kind = FileKind::Data);

// Aborts every transfer that is waiting (for example because its window is closing); each
// returns Status::Aborted to its caller.
void abortAll();

} // namespace http
