#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

// An HTTP server on 127.0.0.1 (a free port) for tests, serving on a thread of its own. Each
// route answers GET requests at one exact path (the query is ignored when matching). Another
// loopback address (127.0.0.2) gives a second site on the same machine: a page of another origin.
// Like the maker's servers, it signs what it serves: a request for a route's path + ".minisig"
// that no route of its own answers gets a signature of the route's body made with the build's
// demo key, for the file name of the path's last part (or the name given by signAs). A
// redirect's signature redirects to the signature of its target.
class TestHttpServer
{
public:
    struct Request {
        QString method;
        QString path;
        QString query;
        QMap<QString, QString> headers; // names lower-case
        int remotePort = 0;             // the client's end: one port, one connection
    };

    explicit TestHttpServer(const QString &loopbackAddress = QStringLiteral("127.0.0.1"));
    // On a given port (0: a free one): a server that comes up where an earlier one was.
    TestHttpServer(const QString &loopbackAddress, int port);
    ~TestHttpServer();
    TestHttpServer(const TestHttpServer &) = delete;
    TestHttpServer &operator=(const TestHttpServer &) = delete;

    int port() const;
    QString host() const;                   // "<address>:<port>"
    QString url(const QString &path) const; // "http://<address>:<port>" + path

    void serveBody(const QString &path, const QByteArray &body, int status = 200,
                   const QByteArray &contentType = "application/octet-stream");
    // The body is made when the request comes.
    void serveGenerated(const QString &path, std::function<QByteArray()> body,
                        const QByteArray &contentType = "application/octet-stream");
    void serveStatus(const QString &path, int status);
    // Extra headers (for example Set-Cookie) go out with the redirect.
    void serveRedirect(const QString &path, const QString &location, int status = 302,
                       const QList<std::pair<QByteArray, QByteArray>> &headers = {});
    // Chunked transfer encoding: no Content-Length is announced.
    void serveWithoutLength(const QString &path, const QByteArray &body);
    // Sends the headers (announcing the whole length) and the first part, then sends nothing
    // for the stall time, then the rest.
    void serveStall(const QString &path, const QByteArray &body, qint64 sendBeforeStall,
                    std::chrono::milliseconds stall);
    // Announces the whole length, sends dropAfter bytes and closes the connection.
    void serveDropMidBody(const QString &path, const QByteArray &body, qint64 dropAfter);
    // Announces the whole length and sends the body in parts of partSize bytes, pausing before
    // each part.
    void serveTrickle(const QString &path, const QByteArray &body, qint64 partSize,
                      std::chrono::milliseconds pause);
    // Streams a file from disk in chunks (for large bodies); 404 when it does not exist.
    void serveFile(const QString &path, const QString &filePath);

    // The body a route serves (nullopt without a route, or for a redirect or status route).
    std::optional<QByteArray> bodyOf(const QString &path) const;

    // The file name a route's signature names (its "file:"), instead of its path's last part.
    void signAs(const QString &path, const QString &fileName);
    // Off: no signature is made; only routes serve ".minisig" paths.
    void setSigning(bool on);

    int requestCount(const QString &path) const;
    QList<Request> requests() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};
