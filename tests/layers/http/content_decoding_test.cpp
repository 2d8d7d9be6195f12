// Servers that compress although the request asks for the body as stored: what the caller gets,
// counts, checks and stores is always the decoded body, and only gzip and deflate are decoded.
#include "http_test_support.h"
#include "layers/http/body_check.h"
#include "layers/http/http_client.h"
#include "scripted_server.h"

#include <QCryptographicHash>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <zlib.h>

namespace
{

// zlib's window bits for the three formats a server may send.
constexpr int gzipFormat = 15 + 16, zlibFormat = 15, rawDeflate = -15;

// Compresses the whole input in one deflate call with Z_FINISH, into a buffer sized by
// deflateBound so a single call always has room, then trims the buffer to total_out. The format
// picks the framing through zlib's window bits: 15 + 16 writes a gzip header and trailer, 15 a
// zlib header, -15 no header at all. Failures are reported as gtest expectations, so a broken
// setup fails the test while the function still returns.
QByteArray compressed(const QByteArray &bytes, int format)
{
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, format, 9, Z_DEFAULT_STRATEGY), Z_OK);
    // deflateBound is asked only after deflateInit2 because its bound depends on the header size
    // of the chosen format.
    QByteArray out(static_cast<qsizetype>(deflateBound(&z, static_cast<uLong>(bytes.size()))), '\0');
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(bytes.constData()));
    z.avail_in = static_cast<uInt>(bytes.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    // With Z_FINISH and enough output space, Z_STREAM_END means every input byte was consumed and
    // the stream was closed.
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(static_cast<qsizetype>(z.total_out));
    deflateEnd(&z);
    return out;
}

// Builds a whole 200 answer framed by Content-Length, so the announced length is the encoded size
// and not the size of the decoded file.
QByteArray withLength(const QByteArray &encoding, const QByteArray &body)
{
    return "HTTP/1.1 200 OK\r\nContent-Encoding: " + encoding +
           "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

// Cuts the encoded body into chunks of at most 1000 bytes, each led by its size in hex, and ends
// with the zero-size last chunk. For example, 2500 bytes give chunks of 3e8, 3e8 and 1f4 bytes,
// followed by "0".
QByteArray chunked(const QByteArray &encoding, const QByteArray &body)
{
    QByteArray answer =
        "HTTP/1.1 200 OK\r\nContent-Encoding: " + encoding + "\r\nTransfer-Encoding: chunked\r\n\r\n";
    for (qsizetype at = 0; at < body.size(); at += 1000) {
        const QByteArray part = body.mid(at, 1000);
        answer += QByteArray::number(part.size(), 16) + "\r\n" + part + "\r\n";
    }
    return answer + "0\r\n\r\n";
}

// Lower-case hex digest, the form that Sha256Check is given in these tests.
QByteArray sha256Hex(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

} // namespace

// Each case is served twice: once to get with an event log, and once to download with the digest
// of the decoded file. Both transfers must agree on the expected status.
TEST(ContentDecoding, TheBodyArrivesDecodedOrTheTransferFails)
{
    // 500000 bytes, half of them repeats that compress well, and far more than 1000, so the
    // chunked cases are sent as many chunks.
    const QByteArray file = patternBody(300000) + QByteArray(200000, 'x');
    const QByteArray gzip = compressed(file, gzipFormat);
    struct Case {
        const char *name;
        QByteArray answer;
        http::Status status;
    };
    // The cases that succeed cover plain gzip, the x-gzip name, two concatenated gzip members, a
    // header listing identity beside an upper-case GZIP, and deflate in zlib and raw form. The
    // cases that fail cover an unsupported coding, two stacked layers, a stream cut in half,
    // overwritten bytes and data after the end of the stream.
    const Case cases[] = {
        {"gzip with a length", withLength("gzip", gzip), http::Status::Ok},
        {"x-gzip chunked", chunked("x-gzip", gzip), http::Status::Ok},
        {"two gzip members",
         withLength("gzip", compressed(file.left(1000), gzipFormat) + compressed(file.mid(1000), gzipFormat)),
         http::Status::Ok},
        {"gzip beside identity", withLength("identity, GZIP", gzip), http::Status::Ok},
        {"deflate, zlib format", withLength("deflate", compressed(file, zlibFormat)), http::Status::Ok},
        {"deflate, raw", chunked("deflate", compressed(file, rawDeflate)), http::Status::Ok},
        {"brotli", withLength("br", gzip), http::Status::NetworkError},
        {"compressed twice", withLength("gzip, gzip", compressed(gzip, gzipFormat)),
         http::Status::NetworkError},
        {"gzip cut short", withLength("gzip", gzip.left(gzip.size() / 2)), http::Status::NetworkError},
        {"gzip corrupt", withLength("gzip", gzip.left(20) + QByteArray(200, '\x5a') + gzip.mid(220)),
         http::Status::NetworkError},
        {"deflate with more after its end", withLength("deflate", compressed(file, zlibFormat) + "more"),
         http::Status::NetworkError},
    };
    // One target serves every case, and it is rewritten before each download, so a failed case can
    // be recognised by its unchanged contents.
    QTemporaryDir folder;
    const QString target = folder.filePath(QStringLiteral("file.bin"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The server gives the same bytes to every request, whatever its index, so the get and the
        // download see identical answers.
        ScriptedServer server([&c](int) { return ScriptedServer::Answer{c.answer}; });
        http::Settings settings;
        // Five seconds bounds any case in which a transfer is left waiting for bytes that never
        // come.
        settings.readTimeoutMs = 5000;

        QByteArray received;
        EventLog log;
        const http::Result got = http::get(QUrl(server.url("/f")), settings, &received, log.events());
        EXPECT_EQ(got.status, c.status) << got.errorText.toStdString();

        writeFile(target, "old contents");
        // The digest is the digest of the decoded file, so the download can pass only if its bytes
        // are decoded before they are hashed.
        http::Sha256Check check(sha256Hex(file));
        const http::Result downloaded = http::download(QUrl(server.url("/f")), target, settings, {}, &check);
        EXPECT_EQ(downloaded.status, c.status) << downloaded.errorText.toStdString();
        // On success, the body, the file, the byte count and the last progress value all equal the
        // decoded size. No length is announced, because Content-Length only gives the encoded
        // size.
        if (c.status == http::Status::Ok) {
            EXPECT_EQ(received, file);
            EXPECT_EQ(readFile(target), file);
            EXPECT_EQ(got.bytes, file.size()) << "bytes counted as decoded";
            EXPECT_EQ(log.work.last(), file.size());
            EXPECT_EQ(log.announced, 0) << "an encoded length is not the file's";
        } else {
            // A failed case must leave the earlier contents in place, and must never leave the
            // encoded or partly decoded bytes there.
            EXPECT_EQ(readFile(target), "old contents") << "encoded or broken bytes were put in place";
        }
    }
}

// The list names the file as stored on the till: a digest of the encoded bytes never matches.
TEST(ContentDecoding, TheDigestDescribesTheDecodedFile)
{
    const QByteArray file = patternBody(100000);
    const QByteArray gzip = compressed(file, gzipFormat);
    ScriptedServer server([&](int) { return ScriptedServer::Answer{withLength("gzip", gzip)}; });
    QTemporaryDir folder;
    const QString target = folder.filePath(QStringLiteral("file.bin"));
    writeFile(target, "old contents");
    // This digest is taken over the compressed bytes that were sent, so a client that hashed the
    // wire data instead of the decoded data would pass here.
    http::Sha256Check ofEncoded(sha256Hex(gzip));
    EXPECT_EQ(http::download(QUrl(server.url("/f")), target, {}, {}, &ofEncoded).status,
              http::Status::VerifyFailed);
    EXPECT_EQ(readFile(target), "old contents");
}

// A few kilobytes that inflate to gigabytes: the decoded bytes count against the body's bound,
// and memory stays small while they are refused.
TEST(ContentDecoding, ADecompressionBombIsBoundedLikeAnyBody)
{
    // 64 MiB of zero bytes, which the assertion below requires to compress to less than 1 MiB.
    const QByteArray bomb = compressed(QByteArray(64 * 1024 * 1024, '\0'), gzipFormat);
    ASSERT_LT(bomb.size(), 1024 * 1024);
    ScriptedServer server([&](int) { return ScriptedServer::Answer{withLength("gzip", bomb)}; });
    http::Settings settings;
    // The bound is 4 MiB, sixteen times smaller than the decoded size, so the limit must be
    // applied to decoded bytes to be reached at all.
    settings.maxBodyBytes = 4 * 1024 * 1024;
    QByteArray received;
    const http::Result result = http::get(QUrl(server.url("/f")), settings, &received);
    EXPECT_EQ(result.status, http::Status::TooLarge) << result.errorText.toStdString();
    // The byte count never exceeds the bound, which shows that decoding stopped at the limit and
    // did not finish first and check afterwards.
    EXPECT_LE(result.bytes, settings.maxBodyBytes);
}
