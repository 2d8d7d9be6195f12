/*
 * Tests the pure HTTP transfer rules one function per test, each through a table of cases: which
 * addresses may be fetched, what length a reply announces and when its body counts as complete,
 * which status a finished reply gets, which redirects are followed and where to, when a body is
 * too large, and the exact bytes of a request head. No network is touched.
 */
#include "layers/http/transfer_rules.h"

#include <gtest/gtest.h>

using http::Status;

TEST(TransferRules, SupportedAddresses)
{
    struct Case {
        const char *address;
        bool supported;
    };
    const Case cases[] = {
        {"http://127.0.0.1:8080/api/index.php?s=Update&a=index_json", true},
        {"HTTP://example.com/static/7za.dll", true},
        {"https://example.com/Public/cef79.7z", true},
        {"file:///etc/passwd", false},
        {"data:,hello", false},
        {"qrc:/index.html", false},
        {"ftp://example.com/a", false},
        {"http://", false},
        {"/static/update.exe", false},
        {"", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(http::isSupportedUrl(QUrl(QString::fromUtf8(c.address))), c.supported) << c.address;
}

// announcedLength is the Content-Length, or 0 when it is missing or the body is encoded.
// bodyComplete holds the received count to that length, so 999 of 1000 is incomplete, while a
// missing length or an encoded body is always complete. The 5000000000 case needs 64-bit
// arithmetic.
TEST(TransferRules, AnnouncedLengthAndCompleteness)
{
    struct Case {
        std::optional<qint64> contentLength;
        bool encoded;
        qint64 received;
        qint64 announced;
        bool complete;
    };
    const Case cases[] = {
        {1000, false, 1000, 1000, true},
        {1000, false, 999, 1000, false}, // connection closed early
        {1000, false, 0, 1000, false},
        {0, false, 0, 0, true},
        {std::nullopt, false, 12345, 0, true}, // chunked: no length to hold it to
        {300, true, 5000, 0, true},            // gzip: the length counts encoded bytes
        {5000000000LL, false, 5000000000LL, 5000000000LL, true},
    };
    for (const Case &c : cases) {
        // A missing length prints as -1 in the trace.
        SCOPED_TRACE(testing::Message()
                     << c.contentLength.value_or(-1) << " " << c.encoded << " " << c.received);
        EXPECT_EQ(http::announcedLength(c.contentLength, c.encoded), c.announced);
        EXPECT_EQ(http::bodyComplete(c.contentLength, c.encoded, c.received), c.complete);
    }
}

// Any non-zero status outside 2xx gives HttpError, even when the connection failed, and 304 counts
// among these. A 2xx is Ok only when complete and the connection did not fail; status 0 or a
// cut-short 2xx gives NetworkError.
TEST(TransferRules, ReplyStatus)
{
    struct Case {
        bool connectionFailed;
        int httpStatus;
        bool complete;
        Status status;
    };
    const Case cases[] = {
        {false, 200, true, Status::Ok},
        {false, 204, true, Status::Ok},
        {false, 200, false, Status::NetworkError},
        {false, 404, true, Status::HttpError},
        {false, 500, true, Status::HttpError},
        {true, 500, false, Status::HttpError},    // an error page cut short is still the server's answer
        {false, 304, true, Status::HttpError},    // a redirect that was not followed
        {true, 0, true, Status::NetworkError},    // refused, reset before an answer
        {true, 200, false, Status::NetworkError}, // closed mid-body
        {false, 0, true, Status::NetworkError},
    };
    for (const Case &c : cases)
        EXPECT_EQ(http::replyStatus(c.connectionFailed, c.httpStatus, c.complete), c.status)
            << c.connectionFailed << " " << c.httpStatus << " " << c.complete;
}

// 301, 302, 303, 307 and 308 are followed, and a relative Location resolves against the current
// URL, so "z" from /x/y becomes /x/z. An https to http move, a non-http target, an empty Location,
// and 200, 300 or 304 give no target.
TEST(TransferRules, RedirectTargets)
{
    struct Case {
        const char *current;
        int status;
        const char *location;
        const char *target; // nullptr: not followed
    };
    const Case cases[] = {
        {"http://a.example/x/y?q=1", 302, "/static/7za.dll", "http://a.example/static/7za.dll"},
        {"http://a.example/x/y", 301, "z", "http://a.example/x/z"},
        {"http://a.example/x", 303, "http://b.example:8080/f", "http://b.example:8080/f"},
        {"http://a.example/x", 307, "https://a.example/x", "https://a.example/x"},
        {"https://a.example/x", 308, "https://b.example/y", "https://b.example/y"},
        {"https://a.example/x", 302, "http://a.example/x", nullptr}, // less safe
        {"http://a.example/x", 302, "file:///etc/passwd", nullptr},
        {"http://a.example/x", 302, "", nullptr},
        {"http://a.example/x", 200, "/y", nullptr},
        {"http://a.example/x", 304, "/y", nullptr},
        {"http://a.example/x", 300, "/y", nullptr},
    };
    for (const Case &c : cases) {
        // The optional is compared with the expected QUrl directly, so a missing target fails the
        // equality.
        const std::optional<QUrl> target = http::redirectTarget(QUrl(c.current), c.status, c.location);
        if (c.target)
            EXPECT_EQ(target, QUrl(c.target)) << c.current << " " << c.status << " " << c.location;
        else
            EXPECT_FALSE(target) << c.current << " " << c.status << " " << c.location;
    }
}

// A limit of 0 means no limit. An announced length over the limit is refused before any bytes
// arrive (1001 against 1000). Received bytes over the limit are refused whether or not a length
// was announced. For an encoded body the announced length is ignored, but the received count still
// applies: 1001 received against 1000 is too large.
TEST(TransferRules, BodyTooLarge)
{
    struct Case {
        std::optional<qint64> contentLength;
        bool encoded;
        qint64 received;
        qint64 limit;
        bool tooLarge;
    };
    const Case cases[] = {
        {std::nullopt, false, 5000000000LL, 0, false}, // no limit
        {1000, false, 1000, 1000, false},              // exactly the limit
        {1001, false, 0, 1000, true},                  // refused on its announced length alone
        {std::nullopt, false, 1000, 1000, false},
        {std::nullopt, false, 1001, 1000, true}, // no length: refused once it outgrows the limit
        {900, false, 1001, 1000, true},          // more than it announced
        {5000, true, 10, 1000, false},           // gzip: the length counts encoded bytes
        {500, true, 1001, 1000, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.contentLength.value_or(-1) << " " << c.encoded << " "
                                        << c.received << " " << c.limit);
        EXPECT_EQ(http::bodyTooLarge(c.contentLength, c.encoded, c.received, c.limit), c.tooLarge);
    }
}

// The expected heads pin down the request line (path and query, fragment dropped, "/" for an empty
// path even with a query), a lowercased Host without the scheme's default port and with brackets
// for IPv6, Accept and User-Agent only when set, Accept-Encoding identity and keep-alive every
// time, Cookie only when non-empty, and Range with If-Range only when bytes are kept.
TEST(TransferRules, RequestHead)
{
    http::Settings full;
    full.accept = "*/*";
    full.userAgent = "agent";
    // Bytes kept together with a validator: both Range and If-Range are sent.
    http::Settings resumed;
    resumed.rangeFrom = 1000;
    resumed.ifRange = "\"5f3a-1b2c\"";
    // Bytes kept but no validator: Range is sent alone.
    http::Settings rangeOnly;
    rangeOnly.rangeFrom = 7;
    // A validator with nothing kept: neither header is sent.
    http::Settings fromTheStart;
    fromTheStart.ifRange = "\"unused\"";
    const struct {
        const char *url;
        http::Settings settings;
        QByteArray cookie;
        QByteArray head;
    } cases[] = {
        {"http://127.0.0.1:8080/static/a%20b.txt?s=Update&a=1#frag", full, "",
         "GET /static/a%20b.txt?s=Update&a=1 HTTP/1.1\r\nHost: 127.0.0.1:8080\r\nAccept: */*\r\n"
         "User-Agent: agent\r\nAccept-Encoding: identity\r\nConnection: keep-alive\r\n\r\n"},
        {"http://Example.com:80",
         {},
         "a=1; b=2",
         "GET / HTTP/1.1\r\nHost: example.com\r\nAccept-Encoding: identity\r\nConnection: keep-alive\r\n"
         "Cookie: a=1; b=2\r\n\r\n"},
        {"https://[::1]:443/x",
         {},
         "",
         "GET /x HTTP/1.1\r\nHost: [::1]\r\nAccept-Encoding: identity\r\nConnection: keep-alive\r\n\r\n"},
        {"http://h/f", resumed, "",
         "GET /f HTTP/1.1\r\nHost: h\r\nAccept-Encoding: identity\r\nConnection: keep-alive\r\n"
         "Range: bytes=1000-\r\nIf-Range: \"5f3a-1b2c\"\r\n\r\n"},
        {"http://h/f", rangeOnly, "",
         "GET /f HTTP/1.1\r\nHost: h\r\nAccept-Encoding: identity\r\nConnection: keep-alive\r\n"
         "Range: bytes=7-\r\n\r\n"},
        // Nothing kept: the whole body, whatever the validator.
        {"http://h/f", fromTheStart, "",
         "GET /f HTTP/1.1\r\nHost: h\r\nAccept-Encoding: identity\r\nConnection: keep-alive\r\n\r\n"},
        {"https://[::1]:8443?q",
         {},
         "",
         "GET /?q HTTP/1.1\r\nHost: [::1]:8443\r\nAccept-Encoding: identity\r\nConnection: "
         "keep-alive\r\n\r\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.url);
        // Latin-1 is enough, since every test URL is already percent-encoded ASCII.
        EXPECT_EQ(http::requestHead(QUrl(QString::fromLatin1(c.url)), c.settings, c.cookie), c.head);
    }
}
