#pragma once

#include "layers/http/http_client.h"

#include "layers/http/connection_pool.h"
#include "layers/http/content_decoder.h"
#include "layers/http/response_parser.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QNetworkCookieJar>
#include <QObject>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

namespace http
{

// One GET on a connection of the pool: HTTP/1.1 spoken by us on a socket, redirects followed hop
// by hop. It runs on the thread's event loop: start() sends the request and returns, the work and
// work-begin events come as the body arrives, and finished() says that it ended. The body goes
// chunk by chunk into the sink, which answers false when it could not take the chunk. Callers that
// block wait on it through waitFor (transfer_wait.h).
class Transfer : public QObject
{
    Q_OBJECT
public:
    using Sink = std::function<bool(QByteArrayView chunk)>;

    Transfer(const QUrl &url, const Settings &settings, const TransferEvents &events, Sink sink);
    ~Transfer() override;

    // Looks at the head of the final response, when its status is a success, before work begins
    // and any of its body reaches the sink; answering false fails the transfer (NetworkError). A
    // resumed download decides there whether the body continues what it kept.
    using HeadCheck = std::function<bool(const ResponseHead &head)>;
    void setHeadCheck(HeadCheck check) { m_headCheck = std::move(check); }

    // Once only. An address that cannot be fetched at all finishes at once, without events.
    void start();
    // Ends this transfer with Status::Aborted unless it has finished; finished() may come from
    // inside this call.
    void abort();
    bool isFinished() const { return m_finished; }
    // Ends the transfer's work after finished(): the work-end event (when work began), then what
    // the transfer came to. Its taker calls it once, in its own turn, so a transfer that finished
    // inside another's wait reports its end only after that wait has returned.
    Result takeResult();

    // Fails every transfer that has not finished; each ends with Status::Aborted.
    static void abortAll();
    // Whether a started transfer has not finished yet.
    static bool anyRunning();

Q_SIGNALS:
    // Once, on the transfer's thread; when start() finishes the transfer at once, on the next turn
    // of the event loop. It may come from inside the transfer's own reading: a receiver that
    // wants the transfer gone uses deleteLater(), never delete.
    void finished();

private:
    void startRequest(const QUrl &url);
    void openConnection(bool allowKept);
    void releaseConnection(bool keep);
    void readConnection();
    // The connection ended (closed by the server, broken or never opened).
    void onConnectionEnded();
    void onResponseComplete();
    bool onBody(QByteArrayView chunk);
    // Takes the body as the caller asked for it: decoded, counted, bounded, then to the sink.
    bool deliver(QByteArrayView chunk);
    void takeHead();
    // Starts the next hop when the finished response is a redirect to follow.
    bool followRedirect();
    void restartIdleTimer();
    void finish();
    void unregister();
    void fail(Status status, const QString &text);
    void beginWork();
    // Runs an event handler of the caller; one that throws fails the transfer instead of
    // unwinding through the event loop.
    void notify(const std::function<void(qint64)> &handler, qint64 count);

    QUrl m_url;
    Settings m_settings;
    TransferEvents m_events;
    Sink m_sink;
    HeadCheck m_headCheck;

    QTimer m_idleTimer;
    QTimer m_deadlineTimer;
    // Cookies live for this one transfer (its redirects), never beyond it.
    QNetworkCookieJar m_cookies;

    // The hop under way.
    QUrl m_hopUrl;
    Origin m_origin;
    QByteArray m_request;
    QTcpSocket *m_socket = nullptr;
    bool m_reused = false;
    std::unique_ptr<ResponseParser> m_parser;
    bool m_headTaken = false;
    int m_httpStatus = 0;
    std::optional<qint64> m_contentLength;
    bool m_contentEncoded = false;
    std::unique_ptr<ContentDecoder> m_decoder; // when the body arrives gzip- or deflate-encoded
    bool m_connectionFailed = false;
    QString m_connectionError;

    bool m_starting = false;
    bool m_finished = false;
    bool m_begun = false;
    std::optional<Status> m_failure;
    QString m_failureText;
    qint64 m_received = 0;
    QByteArray m_chunk; // reused for every read of this transfer
    int m_redirects = 0;
};

} // namespace http
