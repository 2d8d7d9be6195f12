#pragma once

#include "layers/http/http_client.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <functional>

namespace http
{

// One GET on the shared client, waited for in a nested event loop. The body goes chunk by
// chunk into the sink, which answers false when it could not take the chunk.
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
    // Starts the next hop when the finished reply is a redirect to follow.
    bool followRedirect();
    void restartIdleTimer();
    void onMetaDataChanged();
    void onReadyRead();
    void onFinished();
    void fail(Status status, const QString &text);
    void beginWork();
    void readAvailable();
    bool finalResponseIsSuccess() const;
    bool contentEncoded() const;
    std::optional<qint64> contentLength() const;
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
    QNetworkReply *m_reply = nullptr;

    bool m_finished = false;
    bool m_begun = false;
    std::optional<Status> m_failure;
    QString m_failureText;
    qint64 m_received = 0;
    QByteArray m_chunk; // reused for every read: no allocation per chunk
    int m_redirects = 0;
};

} // namespace http
