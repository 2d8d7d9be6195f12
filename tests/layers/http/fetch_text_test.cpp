#include "http_test_support.h"
#include "myfun/fetch_text.h"
#include "support/test_http_server.h"

#include <QElapsedTimer>
#include <QTimer>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace
{

#if defined(FETCH_TEXT_VARIANT_shell)
const QByteArray expectedAccept = myfun::shellAccept;
const QByteArray expectedUserAgent = myfun::shellUserAgent;
#else
const QByteArray expectedAccept = myfun::updateAccept;
const QByteArray expectedUserAgent = myfun::updateUserAgent;
#endif

} // namespace

TEST(FetchText, ReturnsTheBodyDecodedAsUtf8)
{
    TestHttpServer server;
    const QString text = QStringLiteral("{\"upstr\":\"有新版本,请升级\",\"softname\":\"Marrowin超市\"}");
    server.serveBody("/api/index.php", text.toUtf8(), 200, "application/json");
    server.serveRedirect("/moved", "/api/index.php");
    server.serveWithoutLength("/chunked", text.toUtf8());

    EXPECT_EQ(FetchText(server.url("/api/index.php?s=Update&a=index_json")), text);
    EXPECT_EQ(FetchText(server.url("/moved")), text);
    EXPECT_EQ(FetchText(server.url("/chunked")), text);
}

TEST(FetchText, SendsTheProgramsBrowserIdentity)
{
    TestHttpServer server;
    server.serveBody("/f", "x");
    ASSERT_EQ(FetchText(server.url("/f")), "x");

    const QList<TestHttpServer::Request> requests = server.requests();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].headers.value("accept").toUtf8(), expectedAccept);
    EXPECT_EQ(requests[0].headers.value("user-agent").toUtf8(), expectedUserAgent);
    EXPECT_FALSE(requests[0].headers.contains("referer"));
    EXPECT_FALSE(requests[0].headers.contains("cookie"));
}

TEST(FetchText, IsEmptyOnAnyFailure)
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
        EXPECT_EQ(FetchText(address), QString()) << address.toStdString();
}

TEST(FetchText, IsEmptyWhenTheServerStallsPastTheReadTimeout)
{
    TestHttpServer server;
    server.serveStall("/f", "never finished", 3, 600s);
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
    timer.start(100);

    EXPECT_EQ(FetchText(server.url("/f")), QString());
    EXPECT_GT(ticks, 0) << "the event loop stood still during the transfer";
}

TEST(FetchText, ABodyLongerThanTheLimitIsAFailedFetchWithOrWithoutALength)
{
    TestHttpServer server;
    const QByteArray atLimit(myfun::maxFetchTextBytes, 'a');
    const QByteArray beyond(myfun::maxFetchTextBytes + 1, 'a');
    server.serveBody("/at-limit", atLimit);
    server.serveWithoutLength("/at-limit-chunked", atLimit);
    server.serveBody("/beyond", beyond);
    server.serveWithoutLength("/beyond-chunked", beyond);

    EXPECT_EQ(FetchText(server.url("/at-limit")).size(), atLimit.size());
    EXPECT_EQ(FetchText(server.url("/at-limit-chunked")).size(), atLimit.size());
    EXPECT_EQ(FetchText(server.url("/beyond")), QString());
    EXPECT_EQ(FetchText(server.url("/beyond-chunked")), QString());
}

#if defined(FETCH_TEXT_VARIANT_shell)
// One byte every 3 s never lets the 6000 ms read timeout fire; the manifest fetch still ends.
TEST(FetchText, ShellFetchEndsAtItsDeadlineWhenTheServerTrickles)
{
    TestHttpServer server;
    server.serveTrickle("/api/index.php", QByteArray(100, 'x'), 1, 3s);
    QElapsedTimer clock;
    clock.start();

    EXPECT_EQ(FetchText(server.url("/api/index.php")), QString());
    EXPECT_LT(clock.elapsed(), myfun::shellFetchTextDeadlineMs + 20000) << "the trickle would take 300 s";
}
#endif
