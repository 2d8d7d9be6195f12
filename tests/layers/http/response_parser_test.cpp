#include "response_reading.h"

#include <gtest/gtest.h>

using http::ResponseParser;

namespace
{

using Outcome = ResponseReading;

Outcome parse(const QByteArray &response, qsizetype pieceSize, bool closed)
{
    return readResponse(response, pieceSize, closed);
}

struct FramingCase {
    const char *name;
    QByteArray response;
    bool closed; // the server closes after the bytes
    int status;
    QByteArray body;
    bool complete;
    bool reusable;
};

} // namespace

TEST(ResponseParser, ReadsEveryFramingTheSameHoweverTheBytesAreCut)
{
    const FramingCase cases[] = {
        {"length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", false, 200, "hello", true, true},
        {"length, bare LF", "HTTP/1.1 200 OK\nContent-Length: 5\n\nhello", false, 200, "hello", true, true},
        {"empty body", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", false, 200, "", true, true},
        {"chunked with extension and trailer",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5;x=1\r\nhello\r\nA\r\n, 12345678\r\n0\r\nT: "
         "v\r\n\r\n",
         false, 200, "hello, 12345678", true, true},
        {"chunked, length beside it ignored",
         "HTTP/1.1 200 OK\r\nContent-Length: 99\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\n\r\n",
         false, 200, "ok", true, false},
        {"until close", "HTTP/1.1 200 OK\r\n\r\nall of it", true, 200, "all of it", true, false},
        {"until close, not yet closed", "HTTP/1.1 200 OK\r\n\r\nall of it", false, 200, "all of it", false,
         false},
        {"HTTP/1.0 closes", "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok", false, 200, "ok", true, false},
        {"HTTP/1.0 keep-alive", "HTTP/1.0 200 OK\r\nConnection: Keep-Alive\r\nContent-Length: 2\r\n\r\nok",
         false, 200, "ok", true, true},
        {"Connection: close", "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 2\r\n\r\nok", false,
         200, "ok", true, false},
        {"interim answers skipped",
         "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 103 Early Hints\r\nLink: </a>\r\n\r\n"
         "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok",
         false, 200, "ok", true, true},
        {"no body for 204 and 304", "HTTP/1.1 304 Not Modified\r\nContent-Length: 50\r\n\r\n", false, 304, "",
         true, true},
        {"error page", "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found", false, 404,
         "not found", true, true},
        {"equal lengths count once", "HTTP/1.1 200 OK\r\nContent-Length: 2, 2\r\nContent-Length: 2\r\n\r\nok",
         false, 200, "ok", true, true},
        {"more than framed: not reused", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nokEXTRA", false, 200,
         "ok", true, false},
        {"cut short", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nhello", true, 200, "hello", false, false},
        {"chunked cut short", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhel", true, 200,
         "hel", false, false},
    };
    for (const FramingCase &c : cases) {
        for (const qsizetype piece : {qsizetype(0), qsizetype(1), qsizetype(7)}) {
            SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
            const Outcome outcome = parse(c.response, piece, c.closed);
            EXPECT_TRUE(outcome.fedWithoutError) << outcome.error.toStdString();
            EXPECT_EQ(outcome.status, c.status);
            EXPECT_EQ(outcome.body, c.body);
            EXPECT_EQ(outcome.complete, c.complete);
            EXPECT_EQ(outcome.reusable, c.reusable);
        }
    }
}

TEST(ResponseParser, AnnouncesTheLengthOnlyWhenTheBodyIsFramedByIt)
{
    EXPECT_EQ(parse("HTTP/1.1 200 OK\r\nContent-Length: 12\r\n\r\n", 0, false).contentLength, 12);
    EXPECT_EQ(parse("HTTP/1.1 200 OK\r\nContent-Length: 12\r\nTransfer-Encoding: chunked\r\n\r\n", 0, false)
                  .contentLength,
              std::nullopt);
    EXPECT_EQ(parse("HTTP/1.1 200 OK\r\n\r\n", 0, false).contentLength, std::nullopt);
}

TEST(ResponseParser, RefusesWhatIsNotAnHttpResponse)
{
    const struct {
        const char *name;
        QByteArray response;
    } cases[] = {
        {"not HTTP", "SSH-2.0-OpenSSH_9.2\r\n\r\n"},
        {"HTTP/2 preface", "HTTP/2 200\r\n\r\n"},
        {"status not a number", "HTTP/1.1 2x0 OK\r\n\r\n"},
        {"status below 100", "HTTP/1.1 099 Odd\r\n\r\n"},
        {"header without a colon", "HTTP/1.1 200 OK\r\nno colon here\r\n\r\n"},
        {"space before the colon", "HTTP/1.1 200 OK\r\nContent-Length : 2\r\n\r\nok"},
        {"bare CR in a value",
         "HTTP/1.1 200 OK\r\nSet-Cookie: a=b\rInjected: 1\r\nContent-Length: 0\r\n\r\n"},
        {"negative length", "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n"},
        {"two lengths", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\nok"},
        {"length beyond any disk", "HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999\r\n\r\n"},
        {"chunk size not hex", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n"},
        {"chunk size beyond any disk",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nffffffffffffffffff\r\n"},
        {"chunk longer than its size",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nokay\r\n0\r\n\r\n"},
        {"protocol switch", "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n\r\n"},
        {"head without end", "HTTP/1.1 200 OK\r\nX: " + QByteArray(ResponseParser::maxHeadBytes, 'a')},
        {"endless chunk line",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1" + QByteArray(10000, ' ')},
    };
    for (const auto &c : cases) {
        for (const qsizetype piece : {qsizetype(0), qsizetype(1), qsizetype(4096)}) {
            SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
            const Outcome outcome = parse(c.response, piece, false);
            EXPECT_FALSE(outcome.fedWithoutError);
            EXPECT_FALSE(outcome.complete);
            EXPECT_FALSE(outcome.reusable);
            EXPECT_FALSE(outcome.error.isEmpty());
        }
    }
}

TEST(ResponseParser, HoldsNoMoreThanItsLimitBeforeTheBody)
{
    // A server that sends headers without end is refused once the limit is passed, not when it
    // stops: the parser never holds much more than the limit.
    ResponseParser parser([](QByteArrayView) { return true; });
    ASSERT_TRUE(parser.feed("HTTP/1.1 200 OK\r\n"));
    const QByteArray header = "X-Filler: " + QByteArray(1000, 'a') + "\r\n";
    int fed = 0;
    while (parser.feed(header) && fed < 1000)
        ++fed;
    EXPECT_TRUE(parser.failed());
    EXPECT_LE(fed * header.size(), ResponseParser::maxHeadBytes);
}

TEST(ResponseParser, StopsWhenTheBodysReceiverRefuses)
{
    int calls = 0;
    ResponseParser parser([&calls](QByteArrayView) { return ++calls < 2; });
    EXPECT_FALSE(parser.feed(
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1\r\na\r\n1\r\nb\r\n1\r\nc\r\n0\r\n\r\n"));
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(parser.failed());
    EXPECT_FALSE(parser.connectionReusable());
}

TEST(ResponseParser, KeepsHeadersInOrderWithFoldedValuesJoined)
{
    ResponseParser parser([](QByteArrayView) { return true; });
    ASSERT_TRUE(parser.feed("\r\nHTTP/1.1 302 Found\r\nSet-Cookie: a=1\r\nLocation:  /next \r\n"
                            "set-cookie: b=2;\r\n Path=/\r\nContent-Length: 0\r\n\r\n"));
    ASSERT_TRUE(parser.complete());
    const http::ResponseHead &head = parser.head();
    EXPECT_EQ(head.status, 302);
    EXPECT_TRUE(head.http11);
    EXPECT_EQ(head.value("location"), "/next");
    EXPECT_EQ(head.values("SET-COOKIE"), (QList<QByteArray>{"a=1", "b=2; Path=/"}));
    EXPECT_TRUE(head.value("X-Missing").isEmpty());
}
