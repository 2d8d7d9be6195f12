#include "http_test_support.h"
#include "layers/http/transfer.h"
#include "support/test_http_server.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

using namespace std::chrono_literals;

namespace
{

http::Settings testSettings()
{
    http::Settings settings;
    settings.accept = "*/*";
    settings.userAgent = "pavlune-test";
    settings.readTimeoutMs = 5000;
    return settings;
}

// A transfer started and left to the event loop, as a caller that does not block runs it.
struct Started {
    QByteArray body;
    EventLog log;
    std::unique_ptr<http::Transfer> transfer;
    int finishedSignals = 0;

    explicit Started(const QString &url)
    {
        transfer = std::make_unique<http::Transfer>(QUrl(url), testSettings(), log.events(),
                                                    [this](QByteArrayView chunk) {
                                                        body.append(chunk);
                                                        return true;
                                                    });
        QObject::connect(transfer.get(), &http::Transfer::finished, [this] { ++finishedSignals; });
    }
};

// Runs the event loop until every transfer has finished, or the time is up.
void runUntilFinished(const std::vector<Started *> &started)
{
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (std::all_of(started.begin(), started.end(), [](Started *s) { return s->transfer->isFinished(); }))
            loop.quit();
    });
    poll.start(5);
    QTimer::singleShot(60s, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

TEST(Transfer, TransfersStartedTogetherRunSideBySideWithoutAWait)
{
    TestHttpServer server;
    const QByteArray first = patternBody(2 * 1024 * 1024 + 5);
    const QByteArray second = patternBody(300000).mid(7);
    // The second body only arrives after the first transfer began receiving: both are under way
    // at once, neither waits inside the other.
    server.serveStall("/first", first, 1000000, 300ms);
    server.serveBody("/second", second);

    Started a(server.url("/first"));
    Started b(server.url("/second"));
    a.transfer->start();
    b.transfer->start();
    EXPECT_FALSE(a.transfer->isFinished());
    EXPECT_TRUE(http::Transfer::anyRunning());
    runUntilFinished({&a, &b});

    ASSERT_TRUE(a.transfer->isFinished());
    ASSERT_TRUE(b.transfer->isFinished());
    EXPECT_FALSE(http::Transfer::anyRunning());
    EXPECT_EQ(a.finishedSignals, 1);
    EXPECT_EQ(b.finishedSignals, 1);
    // The work ends when its taker takes the result, not before.
    EXPECT_EQ(a.log.order, (QStringList{"begin", "work"}));
    const http::Result resultA = a.transfer->takeResult();
    const http::Result resultB = b.transfer->takeResult();
    ASSERT_TRUE(resultA.ok()) << resultA.errorText.toStdString();
    ASSERT_TRUE(resultB.ok()) << resultB.errorText.toStdString();
    EXPECT_EQ(a.body, first);
    EXPECT_EQ(b.body, second);
    EXPECT_EQ(a.log.order, (QStringList{"begin", "work", "end"}));
    EXPECT_EQ(a.log.ended, first.size());
}

TEST(Transfer, AnAddressThatCannotBeFetchedFinishesOnTheNextTurnWithoutEvents)
{
    for (const char *address : {"file:///etc/hostname", "not an address", ""}) {
        SCOPED_TRACE(address);
        Started started(QString::fromLatin1(address));
        started.transfer->start();
        // Finished at once, but the signal comes only once its starter can have connected to it.
        EXPECT_TRUE(started.transfer->isFinished());
        EXPECT_EQ(started.finishedSignals, 0);
        runUntilFinished({&started});
        QCoreApplication::processEvents();
        EXPECT_EQ(started.finishedSignals, 1);
        const http::Result result = started.transfer->takeResult();
        EXPECT_EQ(result.status, http::Status::NetworkError);
        EXPECT_TRUE(started.log.order.isEmpty());
        EXPECT_FALSE(http::Transfer::anyRunning());
    }
}

TEST(Transfer, AbortAllEndsTransfersThatNobodyWaitsFor)
{
    TestHttpServer server;
    server.serveStall("/f", patternBody(1000), 10, 120s);
    Started started(server.url("/f"));
    started.transfer->start();
    QTimer::singleShot(100, [] { http::Transfer::abortAll(); });
    runUntilFinished({&started});

    ASSERT_TRUE(started.transfer->isFinished());
    EXPECT_EQ(started.transfer->takeResult().status, http::Status::Aborted);
    EXPECT_EQ(started.log.order, (QStringList{"begin", "work", "end"}));
}
