#pragma once

#include "layers/http/http_client.h"

#include "layers/http/connection_pool.h"
#include "layers/http/content_decoder.h"
#include "layers/http/response_parser.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QEventLoop>
#include <QNetworkCookieJar>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

namespace http
{

// One GET, waited for in a nested event loop, on a connection of the pool: HTTP/1.1 spoken by us
// on a socket, redirects followed hop by hop. The body goes chunk by chunk into the sink, which
// answers false when it could not take the chunk.
class Transfer
{
public:
    using Sink = std::function<bool(QByteArrayView chunk)>;

    Transfer(const QUrl &url, const Settings &settings, const TransferEvents &events, Sink sink);
    ~Transfer();
    Transfer(const Transfer &) = delete;
    Transfer &operator=(const Transfer &) = delete;

    Result run();

    static void abortAll();
    static bool anyRunning();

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
    void fail(Status status, const QString &text);
    void beginWork();
    // Runs an event handler of the caller; one that throws fails the transfer instead of
    // unwinding through the event loop.
    void notify(const std::function<void(qint64)> &handler, qint64 count);

    QUrl m_url;
    Settings m_settings;
    TransferEvents m_events;
    Sink m_sink;

    QEventLoop m_loop;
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

    bool m_finished = false;
    bool m_begun = false;
    std::optional<Status> m_failure;
    QString m_failureText;
    qint64 m_received = 0;
    QByteArray m_chunk; // reused for every read of this transfer
    int m_redirects = 0;
};

} // namespace http
