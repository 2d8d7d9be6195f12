#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <functional>
#include <memory>

namespace http
{

// Undoes a response's Content-Encoding as the body arrives, with zlib: gzip (also x-gzip, and
// members one after another) and deflate (the zlib format, or raw deflate as some servers send
// it). Decoded bytes leave in pieces of at most pieceBytes, so memory stays bounded however far a
// body inflates; the receiver bounds the decoded total.
class ContentDecoder
{
public:
    enum class Coding { Identity, Gzip, Deflate, Unsupported };
    static constexpr qsizetype pieceBytes = 256 * 1024;

    // The coding that the Content-Encoding headers name together; "identity" counts as none, and
    // more than one real coding is Unsupported.
    static Coding codingOf(const QList<QByteArray> &contentEncodings);

    using Receiver = std::function<bool(QByteArrayView piece)>;

    // coding is Gzip or Deflate.
    ContentDecoder(Coding coding, Receiver receiver);
    ~ContentDecoder();
    ContentDecoder(const ContentDecoder &) = delete;
    ContentDecoder &operator=(const ContentDecoder &) = delete;

    // Decodes the next encoded bytes. False when they are not valid for the coding (error() says
    // why) or the receiver refused a piece.
    bool decode(QByteArrayView encoded);
    // True when the encoded data ended where its format says it ends (or no byte came at all): a
    // body cut short is not whole, whatever its framing said.
    bool finished() const;
    QString error() const { return m_error; }

private:
    struct Stream;
    bool start(bool raw);
    bool inflateSome(QByteArrayView encoded);

    Coding m_coding;
    Receiver m_receiver;
    std::unique_ptr<Stream> m_stream;
    QByteArray m_header; // deflate: the first bytes, until they tell zlib format from raw
    QByteArray m_piece;
    bool m_anyInput = false;
    bool m_streamEnded = false;
    QString m_error;
};

} // namespace http
