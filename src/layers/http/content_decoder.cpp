/*
 * Undoes a compressed HTTP body with zlib's inflate and hands the decoded bytes to a receiver in
 * pieces no larger than m_piece. codingOf chooses the coding from the Content-Encoding headers.
 * decode then takes the encoded chunks; for deflate it first holds back two bytes so start can
 * pick zlib or raw window bits, and inflateSome runs inflate until the input is used up. finished
 * tells a body that reached its compressed end from one cut short. Stream holds the z_stream and
 * calls inflateEnd only when it was opened.
 */
#include "layers/http/content_decoder.h"

#include <utility>
#include <zlib.h>

namespace http
{

namespace
{

// zlib's window bits: 15 for the zlib format, +16 for gzip, negative for raw deflate.
constexpr int zlibWindow = 15;
constexpr int gzipWindow = 15 + 16;
constexpr int rawWindow = -15;

// The first two bytes of the zlib format: method 8 (deflate) and a header checksum.
bool isZlibHeader(unsigned char first, unsigned char second)
{
    // Example: bytes 0x78 0x9C have low nibble 8, and 0x789C is 30876, which is 31 × 996, so they
    // are read as the zlib format; a pair that fails either test opens a raw deflate stream.
    return (first & 0x0f) == 8 && ((first << 8) | second) % 31 == 0;
}

} // namespace

// The header only forward-declares Stream, so zlib's types appear in this file alone; open is set
// only after inflateInit2 succeeds, so inflateEnd never runs on a stream that was never started.
struct ContentDecoder::Stream {
    z_stream z{};
    bool open = false;
    ~Stream()
    {
        if (open)
            inflateEnd(&z);
    }
};

ContentDecoder::Coding ContentDecoder::codingOf(const QList<QByteArray> &contentEncodings)
{
    // Every header value is split on commas and all items are read as one list: "gzip, identity"
    // gives Gzip, "gzip, deflate" or "gzip, gzip" give Unsupported, "br" gives Unsupported, and no
    // header at all gives Identity.
    Coding coding = Coding::Identity;
    for (const QByteArray &value : contentEncodings) {
        for (const QByteArray &item : value.split(',')) {
            const QByteArray name = item.trimmed().toLower();
            if (name.isEmpty() || name == "identity")
                continue;
            if (coding != Coding::Identity)
                return Coding::Unsupported;
            if (name == "gzip" || name == "x-gzip")
                coding = Coding::Gzip;
            else if (name == "deflate")
                coding = Coding::Deflate;
            else
                return Coding::Unsupported;
        }
    }
    return coding;
}

ContentDecoder::ContentDecoder(Coding coding, Receiver receiver)
    : m_coding(coding), m_receiver(std::move(receiver)), m_stream(std::make_unique<Stream>())
{
    // Sized once and reused as inflate's output buffer on every round, so no receiver call gets
    // more than pieceBytes.
    m_piece.resize(pieceBytes);
}

ContentDecoder::~ContentDecoder() = default;

bool ContentDecoder::start(bool raw)
{
    // Gzip always takes the gzip window, and raw only matters for Deflate.
    const int window = m_coding == Coding::Gzip ? gzipWindow : raw ? rawWindow : zlibWindow;
    if (inflateInit2(&m_stream->z, window) != Z_OK) {
        m_error = QStringLiteral("could not start decoding");
        return false;
    }
    m_stream->open = true;
    return true;
}

bool ContentDecoder::decode(QByteArrayView encoded)
{
    // An empty chunk neither counts as input nor opens the stream, so a body made only of empty
    // chunks still counts as finished.
    if (encoded.isEmpty())
        return true;
    m_anyInput = true;
    if (m_stream->open)
        return inflateSome(encoded);
    if (m_coding == Coding::Gzip)
        return start(false) && inflateSome(encoded);
    // Deflate: the first two bytes tell the zlib format from raw deflate.
    m_header.append(encoded.data(), encoded.size());
    // With one byte buffered, decoding waits for more; if the body ends there, finished() is
    // false, because m_anyInput is set and no stream end was seen.
    if (m_header.size() < 2)
        return true;
    // The buffered bytes, including this chunk, move into a local that lives through inflateSome,
    // since next_in points into its data.
    const QByteArray header = std::exchange(m_header, {});
    return start(
               !isZlibHeader(static_cast<unsigned char>(header[0]), static_cast<unsigned char>(header[1]))) &&
           inflateSome(header);
}

bool ContentDecoder::inflateSome(QByteArrayView encoded)
{
    z_stream &z = m_stream->z;
    // zlib declares next_in as non-const, but inflate only reads it, so the input view is
    // const_cast to fit.
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(encoded.data()));
    z.avail_in = static_cast<uInt>(encoded.size());
    for (;;) {
        // Input left after Z_STREAM_END is either the next gzip member or trailing data after a
        // deflate stream.
        if (m_streamEnded) {
            if (z.avail_in == 0)
                break;
            // gzip allows members one after another; deflate ends with its stream.
            if (m_coding != Coding::Gzip) {
                m_error = QStringLiteral("data after the end of the compressed body");
                return false;
            }
            // inflateReset keeps the window bits, so the next member is read as gzip again.
            inflateReset(&z);
            m_streamEnded = false;
        }
        z.next_out = reinterpret_cast<Bytef *>(m_piece.data());
        z.avail_out = static_cast<uInt>(m_piece.size());
        const int status = inflate(&z, Z_NO_FLUSH);
        // Z_BUF_ERROR only means inflate could make no progress, as when the input ran out, so it
        // is not counted as damage; any other status fails with zlib's own message.
        if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) {
            m_error = QStringLiteral("malformed compressed body: %1")
                          .arg(QString::fromLatin1(z.msg ? z.msg : "zlib error"));
            return false;
        }
        const qsizetype produced = m_piece.size() - static_cast<qsizetype>(z.avail_out);
        // A receiver that refuses a piece stops decoding with false but sets no error text.
        if (produced > 0 && !m_receiver(QByteArrayView(m_piece.constData(), produced)))
            return false;
        if (status == Z_STREAM_END)
            m_streamEnded = true;
        // Output space left over means zlib took all the input it had.
        else if (z.avail_out != 0 || status == Z_BUF_ERROR)
            break;
    }
    return true;
}

bool ContentDecoder::finished() const
{
    // Example: gzip input that stops halfway leaves m_anyInput true and m_streamEnded false, so
    // the body is reported as not whole.
    return !m_anyInput || m_streamEnded;
}

} // namespace http
