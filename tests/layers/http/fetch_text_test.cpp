/*
 * Tests FetchText, which fetches an address and returns its body as text under a FetchProfile, and
 * runs every parameterized case once for each program's profile. The checks cover UTF-8 decoding
 * over plain, redirected and chunked answers, the exact Accept and User-Agent headers sent, a
 * client identity token added after the user agent, an empty result on any failure, stall or
 * oversized body, and the shell profile's overall deadline. TestHttpServer records every request,
 * so the header checks read what actually arrived. The client identity is process-wide state, and
 * the test that sets it clears it again before asserting anything.
 */
#include "http_test_support.h"
#include "layers/http/client_identity.h"
#include "layers/http/fetch_text.h"
#include "support/test_http_server.h"

#include <QElapsedTimer>
#include <QTimer>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace
{

// Each program fetches with its own profile; every case runs with both.
struct ProgramProfile {
    // Also becomes the name suffix of each instantiated test.
    const char *program;
    FetchProfile profile;
    // The identity as the servers see it, written out: a changed constant must show here.
    QByteArray accept;
    QByteArray userAgent;
};

// Two profiles, so every TEST_P below runs twice.
const ProgramProfile programProfiles[] = {
    {"shell", shellFetchProfile, "*/*",
     "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1; InfoPath.2; .NET CLR 2.0.50727; .NET4.0C; "
     ".NET4.0E; .NET CLR 3.0.04506.648; .NET CLR 3.5.21022)"},
    {"updater", updaterFetchProfile,
     "text/html,application/xhtml+xml,application/xml;q=0.9,image/avif,image/webp,image/apng,*/*;q=0.8,"
     "application/signed-exchange;v=b3;q=0.9",
     "Mozilla/5.0 (Windows NT 6.1; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/86.0.4240.198 "
     "Safari/537.36"},
};

class ProgramFetchText : public ::testing::TestWithParam<ProgramProfile>
{
protected:
    // Forwards to the free function FetchText with the current parameter's profile; the leading ::
    // selects the global function.
    QString fetch(const QString &url) const { return ::FetchText(url, GetParam().profile); }
};

} // namespace

TEST_P(ProgramFetchText, ReturnsTheBodyDecodedAsUtf8)
{
    TestHttpServer server;
    // The text holds multi-byte UTF-8 characters, so decoding it with any single-byte encoding
    // would give a different string.
    const QString text = QStringLiteral("{\"upstr\":\"有新版本,请升级\",\"softname\":\"Marrowin超市\"}");
    server.serveBody("/api/index.php", text.toUtf8(), 200, "application/json");
    server.serveRedirect("/moved", "/api/index.php");
    server.serveWithoutLength("/chunked", text.toUtf8());

    // The query is part of the address, while the route is matched by path, so the query must not
    // stop the body from being found.
    EXPECT_EQ(fetch(server.url("/api/index.php?s=Update&a=index_json")), text);
    EXPECT_EQ(fetch(server.url("/moved")), text);
    EXPECT_EQ(fetch(server.url("/chunked")), text);
}

TEST_P(ProgramFetchText, SendsTheProgramsBrowserIdentity)
{
    TestHttpServer server;
    server.serveBody("/f", "x");
    ASSERT_EQ(fetch(server.url("/f")), "x");

    const QList<TestHttpServer::Request> requests = server.requests();
    // Exactly one request, so the fetch neither retries nor sends any extra request first.
    ASSERT_EQ(requests.size(), 1);
    // The recorded header names are lower case, and the values must match the profile byte for
    // byte.
    EXPECT_EQ(requests[0].headers.value("accept").toUtf8(), GetParam().accept);
    EXPECT_EQ(requests[0].headers.value("user-agent").toUtf8(), GetParam().userAgent);
    EXPECT_FALSE(requests[0].headers.contains("referer"));
    EXPECT_FALSE(requests[0].headers.contains("cookie"));
}

// Once a program has said who it is, every request names it after the browser identity, so that
// the maker's web server log shows which programs, versions and tills ask.
TEST_P(ProgramFetchText, NamesTheProgramAndTillAfterTheBrowserIdentity)
{
    TestHttpServer server;
    server.serveBody("/f", "x");
    // The token is built as program/version, then the system in parentheses, then till/ and the
    // till value. The parentheses inside the system name are dropped.
    const QByteArray identity = http::identityToken(QStringLiteral("pavlune"), QStringLiteral("1.0.0.3"),
                                                    QStringLiteral("Debian GNU/Linux 12 (bookworm)"),
                                                    QStringLiteral("0123456789abcdef0123456789abcdef"));
    EXPECT_EQ(identity,
              "pavlune/1.0.0.3 (Debian GNU/Linux 12 bookworm) till/0123456789abcdef0123456789abcdef");
    // The identity is cleared right after the fetch and before the ASSERT, because an ASSERT
    // returns early and would otherwise leave the identity set for later tests.
    http::setClientIdentity(identity);
    const QString fetched = fetch(server.url("/f"));
    http::setClientIdentity({});
    ASSERT_EQ(fetched, "x");
    // The profile's browser identity comes first, then a single space, then the token.
    EXPECT_EQ(server.requests().value(0).headers.value("user-agent").toUtf8(),
              GetParam().userAgent + ' ' + identity);
}

// Traced through the cases: an empty till leaves out the till part, and an empty version becomes
// "0" with no system group. In the version, line breaks and spaces are removed. In the system, a
// line break, a tab or a dropped run of characters leaves a single space, and quotes, parentheses
// and non-ASCII characters are removed. Spaces inside the till are removed.
TEST(ClientIdentity, NothingFromTheSystemOrTheSettingsCanBreakTheHeader)
{
    const struct {
        QString program, version, system, till;
        QByteArray token;
    } cases[] = {
        {"update", "1.0.0.5", "Windows 10 Version 2009", "", "update/1.0.0.5 (Windows 10 Version 2009)"},
        {"update", "", "", "", "update/0"},
        {"pavlune", "1.0\r\nX-Injected: 1", "Linux\r\n(evil)", "abc def",
         "pavlune/1.0X-Injected:1 (Linux evil) till/abcdef"},
        {"pavlune", "1.0", QString::fromUtf8("Debian \"中文\"\t12"), "", "pavlune/1.0 (Debian 12)"},
        {"pavlune", "1.0\r\n", QStringLiteral("a\nb"), "", "pavlune/1.0 (a b)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.token.toStdString());
        const QByteArray token = http::identityToken(c.program, c.version, c.system, c.till);
        EXPECT_EQ(token, c.token);
        // Whatever the input, the token never contains CR or LF, so it can never end the header
        // line early or add a header of its own.
        EXPECT_FALSE(token.contains('\r') || token.contains('\n'));
    }
}

// Every address here must give an empty string: a 404 that has a body, a 500, a connection dropped
// during the body, a refused port, port 99999, which is beyond the valid range, text that is not
// an address, a file address and an empty string.
TEST_P(ProgramFetchText, IsEmptyOnAnyFailure)
{
    TestHttpServer server;
    server.serveBody("/notfound", "an error page", 404, "text/html");
    server.serveStatus("/error", 500);
    server.serveDropMidBody("/dropped", patternBody(100000), 5000);
    const QStringList addresses{server.url("/notfound"),
                                server.url("/error"),
                                server.url("/dropped"),
                                QStringLiteral("http://127.0.0.1:%1/f").arg(refusedPort()),
                                QStringLiteral("http://127.0.0.1:99999/f"),
                                QStringLiteral("not an address"),
                                QStringLiteral("file:///etc/hostname"),
                                QString()};
    for (const QString &address : addresses)
        EXPECT_EQ(fetch(address), QString()) << address.toStdString();
}

TEST_P(ProgramFetchText, IsEmptyWhenTheServerStallsPastTheReadTimeout)
{
    TestHttpServer server;
    // The stall lasts ten minutes, far longer than any profile's read timeout, so only that
    // timeout can end the fetch within the test.
    server.serveStall("/f", "never finished", 3, 600s);
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
    timer.start(100);

    EXPECT_EQ(fetch(server.url("/f")), QString());
    // The timer can only tick if FetchText keeps the event loop running while it waits, instead of
    // blocking.
    EXPECT_GT(ticks, 0) << "the event loop stood still during the transfer";
}

TEST_P(ProgramFetchText, ABodyLongerThanTheLimitIsAFailedFetchWithOrWithoutALength)
{
    TestHttpServer server;
    // Exactly maxFetchTextBytes is accepted, while one byte more is refused. The check is made
    // both with Content-Length, which is known in advance, and with chunked framing, where the
    // size is only known while reading.
    const QByteArray atLimit(maxFetchTextBytes, 'a');
    const QByteArray beyond(maxFetchTextBytes + 1, 'a');
    server.serveBody("/at-limit", atLimit);
    server.serveWithoutLength("/at-limit-chunked", atLimit);
    server.serveBody("/beyond", beyond);
    server.serveWithoutLength("/beyond-chunked", beyond);

    // The body is ASCII, so the decoded string has the same length as the byte array.
    EXPECT_EQ(fetch(server.url("/at-limit")).size(), atLimit.size());
    EXPECT_EQ(fetch(server.url("/at-limit-chunked")).size(), atLimit.size());
    EXPECT_EQ(fetch(server.url("/beyond")), QString());
    EXPECT_EQ(fetch(server.url("/beyond-chunked")), QString());
}

// The name generator turns each profile into a test name suffix, such as
// Programs/ProgramFetchText.X/shell.
INSTANTIATE_TEST_SUITE_P(Programs, ProgramFetchText, ::testing::ValuesIn(programProfiles),
                         [](const auto &info) { return std::string(info.param.program); });

// One byte every 3 s never lets the shell's 6000 ms read timeout fire; its manifest fetch still
// ends, within its 15 s deadline.
TEST(ShellFetchText, EndsAtItsDeadlineWhenTheServerTrickles)
{
    TestHttpServer server;
    // 100 bytes sent one every three seconds would take 300 s in total.
    server.serveTrickle("/api/index.php", QByteArray(100, 'x'), 1, 3s);
    QElapsedTimer clock;
    clock.start();

    EXPECT_EQ(FetchText(server.url("/api/index.php"), shellFetchProfile), QString());
    // 15 s is the profile's deadline and 20 s is slack for a loaded machine, still far below the
    // full trickle time.
    EXPECT_LT(clock.elapsed(), 15000 + 20000) << "the trickle would take 300 s";
}
