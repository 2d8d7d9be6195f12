#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <functional>
#include <optional>
#include <utility>

// Reads one HTTP/1.1 response from the bytes of a connection, in whatever pieces they arrive: the
// status line and headers, then the body as the server frames it (Content-Length, chunked, or up
// to the end of the connection). Interim responses (1xx) are skipped. Plain rules, no sockets.
namespace http
{

struct ResponseHead {
    int status = 0;
    bool http11 = false;                              // HTTP/1.1 (or later 1.x); false for HTTP/1.0
    QList<std::pair<QByteArray, QByteArray>> headers; // as received, values trimmed

    // The first value of a header (names compare without case); empty when absent.
    QByteArray value(QByteArrayView name) const;
    QList<QByteArray> values(QByteArrayView name) const;
};

class ResponseParser
{
public:
    // A status line and headers longer than this are refused: a server cannot make us hold
    // more than this before the body.
    static constexpr qsizetype maxHeadBytes = 64 * 1024;

    using BodyHandler = std::function<bool(QByteArrayView chunk)>;

    // The body handler answers false to stop reading (the caller failed the transfer).
    explicit ResponseParser(BodyHandler onBody);

    // Takes the next bytes of the connection. Returns false when the response is malformed or
    // the body handler refused a chunk; error() says which. Bytes after the end of the response
    // (a server that sends more than it framed) are not read, and the connection is not reusable.
    bool feed(QByteArrayView bytes);
    // The server closed the connection: ends a body that runs to the close.
    void endOfStream();

    bool headReceived() const { return m_head.has_value(); }
    const ResponseHead &head() const { return *m_head; }
    bool complete() const { return m_state == State::Done; }
    bool failed() const { return m_state == State::Failed; }
    bool anyByteReceived() const { return m_anyByte; }
    QString error() const { return m_error; }

    // What the head says of the body; valid once the head is received.
    std::optional<qint64> contentLength() const { return m_contentLength; }
    // True when, once complete, the connection may carry the next request.
    bool connectionReusable() const;

private:
    enum class State { Head, Body, ChunkSize, ChunkData, ChunkDataEnd, Trailers, Done, Failed };
    enum class Framing { None, Length, Chunked, UntilClose };

    bool fail(const QString &text);
    bool takeHead(QByteArrayView bytes, qsizetype &used);
    bool parseHead(QByteArrayView head);
    bool takeLine(QByteArrayView bytes, qsizetype &used, QByteArray &line, qsizetype limit);
    bool deliver(QByteArrayView chunk);

    BodyHandler m_onBody;
    State m_state = State::Head;
    Framing m_framing = Framing::None;
    std::optional<ResponseHead> m_head;
    std::optional<qint64> m_contentLength;
    bool m_closeAfter = false;
    bool m_anyByte = false;
    QByteArray m_pending; // an unfinished head or chunk line
    qint64 m_left = 0;    // bytes left of the body (Length) or of the chunk (ChunkData)
    qsizetype m_extra = 0;
    QString m_error;
};

} // namespace http
