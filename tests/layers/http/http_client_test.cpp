/*
 * Tests the HTTP client end to end against local servers. TestHttpServer serves scripted routes
 * and records requests, while ScriptedServer sends raw answer bytes and counts requests and
 * connections. The checks cover get's body and event order, the exact headers sent, cookies scoped
 * to one transfer, download's replacement of its target, digest checks, write errors, permissions,
 * batches that commit together, abortAll, nested transfers, connection reuse and server closes,
 * malformed answers, and https certificate refusal. After a failure, folderEntries shows that the
 * target is unchanged and no temporary file remains, and Transfer::anyRunning shows that every
 * transfer has unregistered.
 */
#include "http_test_support.h"
#include "layers/http/body_check.h"
#include "layers/http/download_batch.h"
#include "layers/http/http_client.h"
#include "layers/http/transfer.h"
#include "scripted_server.h"
#include "support/test_http_server.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <sys/resource.h>

using namespace std::chrono_literals;

namespace
{

// Long enough not to fire on a loaded machine between two chunks of a loopback transfer.
constexpr int readTimeoutMs = 1500;
// Longer than any wait of a test: a stalled route only resumes when its server goes away.
constexpr auto longStall = 120s;

http::Settings testSettings()
{
    // A fixed Accept and User-Agent let the header checks compare literal values.
    http::Settings settings;
    settings.accept = "*/*";
    settings.userAgent = "pavlune-test";
    settings.readTimeoutMs = readTimeoutMs;
    return settings;
}

class HttpClient : public ::testing::Test
{
protected:
    // A failing ASSERT in SetUp skips the test body, so no test runs without a usable folder.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid()) << "temporary folder";
        m_target = m_dir.filePath(QStringLiteral("update.exe"));
    }

    QString m_target;
    TestHttpServer m_server;
    QTemporaryDir m_dir;
};

} // namespace

TEST_F(HttpClient, GetDeliversBodyAndEventsInOrderOnTheMainThread)
{
    // The odd size leaves a partial last read, so progress must still end exactly on the body
    // size.
    const QByteArray body = patternBody(3 * 1024 * 1024 + 17);
    m_server.serveBody("/big", body);

    EventLog log;
    QByteArray received;
    const http::Result result =
        http::get(QUrl(m_server.url("/big")), testSettings(), &received, log.events());

    ASSERT_TRUE(result.ok()) << result.errorText.toStdString();
    EXPECT_EQ(result.httpStatus, 200);
    EXPECT_EQ(result.bytes, body.size());
    EXPECT_EQ(received, body);
    // The events fire as begin, then work, then end, exactly once each by kind. Begin announces
    // the Content-Length, and end reports the final count.
    EXPECT_EQ(log.order, (QStringList{"begin", "work", "end"}));
    EXPECT_EQ(log.announced, body.size());
    ASSERT_FALSE(log.work.isEmpty());
    EXPECT_TRUE(std::is_sorted(log.work.cbegin(), log.work.cend()));
    // The list is sorted and has no equal neighbours, so the counts strictly increase and no value
    // is reported twice.
    EXPECT_EQ(std::adjacent_find(log.work.cbegin(), log.work.cend()), log.work.cend()) << "repeated count";
    EXPECT_EQ(log.work.last(), body.size());
    EXPECT_EQ(log.ended, body.size());
    EXPECT_TRUE(log.onMainThread);
    // Nothing is registered as running once get has returned.
    EXPECT_FALSE(http::Transfer::anyRunning());
}

TEST_F(HttpClient, GetLeavesBodyUntouchedOnFailure)
{
    m_server.serveStatus("/missing", 404);
    QByteArray received = "before";
    const http::Result result = http::get(QUrl(m_server.url("/missing")), testSettings(), &received);
    EXPECT_EQ(result.status, http::Status::HttpError);
    EXPECT_EQ(result.httpStatus, 404);
    // The output buffer is written only on success, so it keeps what the caller had before.
    EXPECT_EQ(received, "before");
}

TEST_F(HttpClient, SendsOnlyAcceptAndUserAgentOfOurOwn)
{
    m_server.serveBody("/manifest", "{}");
    m_server.serveRedirect("/moved", "/manifest");
    const http::Settings settings = testSettings();

    // Passing nullptr discards the body, and success still depends on the final answer.
    ASSERT_TRUE(http::get(QUrl(m_server.url("/moved?s=Update&a=index_json")), settings, nullptr).ok());

    const QList<TestHttpServer::Request> requests = m_server.requests();
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests[0].path, "/moved");
    // The query must arrive unchanged on the first hop.
    EXPECT_EQ(requests[0].query, "s=Update&a=index_json");
    EXPECT_EQ(requests[1].path, "/manifest");
    // Host and Connection belong to HTTP/1.1; Accept-Encoding asks for the body as stored.
    // Nothing else may arrive.
    const QStringList allowed{"accept", "user-agent", "host", "connection", "accept-encoding"};
    for (const TestHttpServer::Request &request : requests) {
        SCOPED_TRACE(request.path.toStdString());
        EXPECT_EQ(request.method, "GET");
        EXPECT_EQ(request.headers.value("accept"), "*/*");
        EXPECT_EQ(request.headers.value("user-agent"), "pavlune-test");
        EXPECT_EQ(request.headers.value("accept-encoding"), "identity") << "the body as stored";
        EXPECT_FALSE(request.headers.contains("referer"));
        EXPECT_FALSE(request.headers.contains("cookie"));
        for (const QString &name : request.headers.keys())
            EXPECT_TRUE(allowed.contains(name)) << "unexpected header " << name.toStdString();
    }
}

// Four transfers send six requests. Index 0 is /login, which sets a cookie and redirects, index 1
// is /home, index 2 is /home again, then 3 and 4 are the download's /login and /home, and 5 is the
// last /home. The cookie is sent only on each transfer's own redirect hop.
TEST_F(HttpClient, CookiesLastForOneTransferAlsoOnAKeptConnection)
{
    m_server.serveRedirect("/login", "/home", 302, {{"Set-Cookie", "session=abc; Path=/"}});
    m_server.serveBody("/home", "welcome");

    QByteArray body;
    ASSERT_TRUE(http::get(QUrl(m_server.url("/login")), testSettings(), &body).ok());
    ASSERT_TRUE(http::get(QUrl(m_server.url("/home")), testSettings(), &body).ok());
    ASSERT_TRUE(http::download(QUrl(m_server.url("/login")), m_target, testSettings()).ok());
    ASSERT_TRUE(http::get(QUrl(m_server.url("/home")), testSettings(), &body).ok());

    const QList<TestHttpServer::Request> requests = m_server.requests();
    ASSERT_EQ(requests.size(), 6);
    EXPECT_EQ(requests[1].headers.value("cookie"), "session=abc") << "kept along the redirect";
    EXPECT_FALSE(requests[2].headers.contains("cookie")) << "leaked into the next transfer";
    EXPECT_EQ(requests[4].headers.value("cookie"), "session=abc") << "kept along the redirect";
    EXPECT_FALSE(requests[5].headers.contains("cookie")) << "leaked into the next transfer";
    // Transfers use the connections earlier ones left open; only a redirect's next hop, sent
    // while its connection is still busy with the redirect, may open one more.
    QSet<int> connections;
    // Each distinct remote port is one TCP connection opened by the client.
    for (const TestHttpServer::Request &request : requests)
        connections.insert(request.remotePort);
    EXPECT_LE(connections.size(), 2) << "a new connection for each transfer";
}

// A server that compresses what it may (text) for a client that accepts it: the transfer asks
// for the body as stored, so the announced length and the progress are the file's.
TEST_F(HttpClient, AsksForTheBodyAsStoredFromACompressingServer)
{
    // Each repeat is seven three-byte characters and a space, which is 22 bytes, so the body is
    // 440000 bytes and the server can compress it.
    const QByteArray text = QStringLiteral("组件加载中完成 ").repeated(20000).toUtf8();
    m_server.serveBody("/text", text, 200, "text/plain; charset=utf-8");
    // The same route is tried through get and through download, since both must ask for the body
    // as stored.
    for (const bool toFile : {false, true}) {
        SCOPED_TRACE(toFile ? "download" : "get");
        EventLog log;
        QByteArray received;
        const http::Result result =
            toFile ? http::download(QUrl(m_server.url("/text")), m_target, testSettings(), log.events())
                   : http::get(QUrl(m_server.url("/text")), testSettings(), &received, log.events());
        ASSERT_TRUE(result.ok()) << result.errorText.toStdString();
        EXPECT_EQ(toFile ? readFile(m_target) : received, text);
        // An announced length equal to the text's size shows that the body arrived unencoded.
        EXPECT_EQ(log.announced, text.size());
        EXPECT_EQ(log.work.last(), text.size());
        EXPECT_EQ(log.ended, text.size());
        EXPECT_EQ(m_server.requests().last().headers.value("accept-encoding"), "identity");
    }
}

// None of these addresses names an http or https server with a host, and each one must fail before
// anything is read.
TEST_F(HttpClient, RefusesAddressesThatAreNotHttp)
{
    for (const QString &address : {QStringLiteral("file:///etc/passwd"), QStringLiteral("data:,hello"),
                                   QStringLiteral("qrc:/x"), QStringLiteral("http://"), QStringLiteral("")}) {
        SCOPED_TRACE(address.toStdString());
        QByteArray received;
        const http::Result result = http::get(QUrl(address), testSettings(), &received);
        EXPECT_EQ(result.status, http::Status::NetworkError);
        EXPECT_TRUE(received.isEmpty());
    }
}

// A failing download, with and without an existing target.
struct FailureCase {
    const char *name;
    // Sets up the route on the given server and returns the address to fetch.
    std::function<QString(TestHttpServer &)> serve; // returns the address to fetch
    http::Status status;
    // 0 when no answer head arrived; otherwise the status of the last answer received.
    int httpStatus;
};

// gtest prints parameters through this function in failure messages, so it shows the case name
// instead of raw bytes.
void PrintTo(const FailureCase &failure, std::ostream *out)
{
    *out << failure.name;
}

class DownloadFailure : public HttpClient, public ::testing::WithParamInterface<FailureCase>
{
};

// The route is set up once and then fetched twice. Afterwards the folder holds only the target, or
// nothing at all, which proves that no temporary file was left behind.
TEST_P(DownloadFailure, LeavesTargetAsItWasAndNoTemporaryFile)
{
    const FailureCase &failure = GetParam();
    const QString address = failure.serve(m_server);

    for (const bool existing : {true, false}) {
        SCOPED_TRACE(existing ? "existing target" : "no target");
        const QByteArray before = patternBody(4096);
        if (existing)
            writeFile(m_target, before);
        else
            QFile::remove(m_target);

        EventLog log;
        const http::Result result = http::download(QUrl(address), m_target, testSettings(), log.events());

        EXPECT_EQ(result.status, failure.status) << result.errorText.toStdString();
        EXPECT_EQ(result.httpStatus, failure.httpStatus);
        EXPECT_EQ(folderEntries(m_dir.path()), existing ? QStringList{"update.exe"} : QStringList{});
        if (existing) {
            EXPECT_EQ(readFile(m_target), before);
        }
        // A transfer may fail before it begins, such as a refused connection, but once events have
        // started, end must come last.
        if (!log.order.isEmpty()) {
            EXPECT_EQ(log.order.last(), "end");
        }
        EXPECT_TRUE(log.onMainThread);
        EXPECT_FALSE(http::Transfer::anyRunning());
    }
}

// RedirectLoop fails as a network error while keeping 302, the last status it saw. Both stall
// cases time out with 200, because the head arrived before the body stopped. Refused has no answer
// and so reports 0.
INSTANTIATE_TEST_SUITE_P(
    Routes, DownloadFailure,
    ::testing::Values(FailureCase{"NotFound",
                                  [](TestHttpServer &s) {
                                      s.serveStatus("/f", 404);
                                      return s.url("/f");
                                  },
                                  http::Status::HttpError, 404},
                      FailureCase{"ServerError",
                                  [](TestHttpServer &s) {
                                      s.serveStatus("/f", 500);
                                      return s.url("/f");
                                  },
                                  http::Status::HttpError, 500},
                      FailureCase{"RedirectToNotFound",
                                  [](TestHttpServer &s) {
                                      // An absolute Location pointing to the same server.
                                      s.serveRedirect("/f", s.url("/gone"), 301);
                                      return s.url("/f");
                                  },
                                  http::Status::HttpError, 404},
                      FailureCase{"RedirectLoop",
                                  [](TestHttpServer &s) {
                                      s.serveRedirect("/a", "/b");
                                      s.serveRedirect("/b", "/a");
                                      return s.url("/a");
                                  },
                                  http::Status::NetworkError, 302},
                      FailureCase{"Refused",
                                  [](TestHttpServer &) {
                                      return QStringLiteral("http://127.0.0.1:%1/f").arg(refusedPort());
                                  },
                                  http::Status::NetworkError, 0},
                      FailureCase{"StallBeforeAnyByte",
                                  [](TestHttpServer &s) {
                                      s.serveStall("/f", patternBody(100000), 0, longStall);
                                      return s.url("/f");
                                  },
                                  http::Status::Timeout, 200},
                      FailureCase{"StallMidBody",
                                  [](TestHttpServer &s) {
                                      s.serveStall("/f", patternBody(3000000), 1000000, longStall);
                                      return s.url("/f");
                                  },
                                  http::Status::Timeout, 200},
                      FailureCase{"DroppedMidBody",
                                  [](TestHttpServer &s) {
                                      s.serveDropMidBody("/f", patternBody(3000000), 1000000);
                                      return s.url("/f");
                                  },
                                  http::Status::NetworkError, 200}),
    [](const ::testing::TestParamInfo<FailureCase> &info) { return std::string(info.param.name); });

// A download that succeeds replaces (or creates) the target with exactly the body.
struct SuccessCase {
    const char *name;
    // Sets up the route for the given body and returns the address to fetch.
    std::function<QString(TestHttpServer &, const QByteArray &)> serve;
    // False for a route that sends no Content-Length, where begin announces 0.
    bool announcesLength;
};

void PrintTo(const SuccessCase &success, std::ostream *out)
{
    *out << success.name;
}

class DownloadSuccess : public HttpClient, public ::testing::WithParamInterface<SuccessCase>
{
};

TEST_P(DownloadSuccess, WritesWholeBody)
{
    const SuccessCase &success = GetParam();
    // The odd size leaves a partial last read, so progress must still end on the exact size.
    const QByteArray body = patternBody(2 * 1024 * 1024 + 5);
    const QString address = success.serve(m_server, body);

    for (const bool existing : {true, false}) {
        SCOPED_TRACE(existing ? "existing target" : "no target");
        if (existing)
            writeFile(m_target, "old contents");
        else
            QFile::remove(m_target);

        EventLog log;
        const http::Result result = http::download(QUrl(address), m_target, testSettings(), log.events());

        ASSERT_TRUE(result.ok()) << result.errorText.toStdString();
        EXPECT_EQ(result.bytes, body.size());
        EXPECT_EQ(readFile(m_target), body);
        EXPECT_EQ(folderEntries(m_dir.path()), QStringList{"update.exe"});
        EXPECT_EQ(log.order, (QStringList{"begin", "work", "end"}));
        EXPECT_EQ(log.announced, success.announcesLength ? body.size() : 0);
        EXPECT_EQ(log.work.last(), body.size());
        EXPECT_EQ(log.ended, body.size());
    }
}

INSTANTIATE_TEST_SUITE_P(Routes, DownloadSuccess,
                         ::testing::Values(SuccessCase{"Plain",
                                                       [](TestHttpServer &s, const QByteArray &body) {
                                                           s.serveBody("/f", body);
                                                           return s.url("/f");
                                                       },
                                                       true},
                                           SuccessCase{"RedirectChain",
                                                       [](TestHttpServer &s, const QByteArray &body) {
                                                           // Mixes 301, 307 and 302, and relative and absolute
                                                           // Location values, over three hops.
                                                           s.serveRedirect("/a", "/b", 301);
                                                           s.serveRedirect("/b", s.url("/c"), 307);
                                                           s.serveRedirect("/c", "/f", 302);
                                                           s.serveBody("/f", body);
                                                           return s.url("/a");
                                                       },
                                                       true},
                                           SuccessCase{"WithoutLength",
                                                       [](TestHttpServer &s, const QByteArray &body) {
                                                           s.serveWithoutLength("/f", body);
                                                           return s.url("/f");
                                                       },
                                                       false},
                                           SuccessCase{"StallShorterThanTimeout",
                                                       [](TestHttpServer &s, const QByteArray &body) {
                                                           // A pause of 500 ms after the first 1000 bytes, a
                                                           // third of the 1500 ms read timeout, so the transfer
                                                           // must survive it.
                                                           s.serveStall(
                                                               "/f", body, 1000,
                                                               std::chrono::milliseconds(readTimeoutMs / 3));
                                                           return s.url("/f");
                                                       },
                                                       true},
                                           SuccessCase{"FromDisk",
                                                       [](TestHttpServer &s, const QByteArray &body) {
                                                           // Static, so the folder outlives the lambda and the
                                                           // file stays on disk while it is served. The folder
                                                           // is removed only at program exit.
                                                           static QTemporaryDir source;
                                                           const QString path = source.filePath("body.bin");
                                                           writeFile(path, body);
                                                           s.serveFile("/f", path);
                                                           return s.url("/f");
                                                       },
                                                       true}),
                         [](const ::testing::TestParamInfo<SuccessCase> &info) {
                             return std::string(info.param.name);
                         });

TEST_F(HttpClient, ReadTimeoutBoundsInactivityNotTheWholeTransfer)
{
    // Four pauses of half the timeout: twice the timeout in sum, never idle as long as it.
    const QByteArray body = patternBody(4000);
    // 4000 bytes are sent in four pieces of 1000 bytes, with 750 ms pauses.
    m_server.serveTrickle("/f", body, 1000, std::chrono::milliseconds(readTimeoutMs / 2));

    EventLog log;
    QByteArray received;
    const http::Result result = http::get(QUrl(m_server.url("/f")), testSettings(), &received, log.events());

    ASSERT_TRUE(result.ok()) << result.errorText.toStdString();
    EXPECT_EQ(received, body);
    // At least one work event arrives for each piece, because each piece arrives on its own after
    // a pause.
    EXPECT_GE(log.work.size(), 4);
    EXPECT_EQ(log.work.last(), 4000);
}

TEST_F(HttpClient, Sha256DecidesWhetherTheTargetIsReplaced)
{
    // A small body is hashed as it arrives, a large one alongside its transfer: both decide alike,
    // also when a single byte differs far into the body.
    for (const int size : {100000, 40 * 1024 * 1024}) {
        SCOPED_TRACE(size);
        const QByteArray body = patternBody(size);
        m_server.serveBody("/f", body);
        const QByteArray rightHash = QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex();
        QByteArray altered = body;
        // Flipping one bit ten bytes before the end gives a digest that differs only because of
        // the body's tail.
        altered[size - 10] = char(altered[size - 10] ^ 1);
        const QByteArray wrongHash = QCryptographicHash::hash(altered, QCryptographicHash::Sha256).toHex();

        writeFile(m_target, "old contents");
        // With a target in place, a digest mismatch must leave the old contents untouched and must
        // not leave the temporary file behind.
        http::Sha256Check wrong(wrongHash);
        http::Result result = http::download(QUrl(m_server.url("/f")), m_target, testSettings(), {}, &wrong);
        EXPECT_EQ(result.status, http::Status::VerifyFailed);
        EXPECT_EQ(readFile(m_target), "old contents");
        EXPECT_EQ(folderEntries(m_dir.path()), QStringList{"update.exe"});

        QFile::remove(m_target);
        http::Sha256Check wrongAgain(wrongHash);
        // Without a target, a mismatch must create nothing at all.
        result = http::download(QUrl(m_server.url("/f")), m_target, testSettings(), {}, &wrongAgain);
        EXPECT_EQ(result.status, http::Status::VerifyFailed);
        EXPECT_EQ(folderEntries(m_dir.path()), QStringList{});

        // Either letter case of the digest is the same digest.
        http::Sha256Check right(rightHash.toUpper());
        // Upper-case hex must be accepted as the same digest.
        result = http::download(QUrl(m_server.url("/f")), m_target, testSettings(), {}, &right);
        ASSERT_TRUE(result.ok()) << result.errorText.toStdString();
        EXPECT_EQ(readFile(m_target), body);
        QFile::remove(m_target);
    }
}

TEST_F(HttpClient, WriteErrorLeavesTargetAsItWas)
{
    // A file size limit makes every write past it fail, as a full disk does.
    const QByteArray body = patternBody(4 * 1024 * 1024);
    m_server.serveBody("/f", body);
    writeFile(m_target, "old contents");

    // The old limit is saved so it can be restored the moment the download returns.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Ignoring SIGXFSZ makes a write past the limit fail with an error instead of ending the test
    // process.
    const auto savedHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    // 256 KiB, far below the 4 MiB body, so the writes fail partway through the transfer.
    limited.rlim_cur = 256 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const http::Result result = http::download(QUrl(m_server.url("/f")), m_target, testSettings());
    // Restored before any check, so readFile and later tests run without the limit.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, savedHandler);

    EXPECT_EQ(result.status, http::Status::WriteError) << result.errorText.toStdString();
    EXPECT_EQ(readFile(m_target), "old contents");
    EXPECT_EQ(folderEntries(m_dir.path()), QStringList{"update.exe"});
}

// A target that cannot be written fails at the write, after the request and its whole progress,
// and leaves nothing behind.
TEST_F(HttpClient, UnwritableTargetFailsAfterTheBodyAndItsProgress)
{
    const QByteArray body = patternBody(3 * 1024 * 1024 + 3);
    m_server.serveBody("/f", body);
    writeFile(m_dir.filePath("plain-file"), "x");
    QDir(m_dir.path()).mkpath("folder-target");
    struct Case {
        const char *name;
        QString target;
    };
    // Three targets that cannot be opened for writing. The download must still send one request,
    // report full progress, and then fail with WriteError.
    const Case cases[] = {
        {"missing folder", m_dir.filePath("no/such/folder/update.exe")},
        {"folder part is a file", m_dir.filePath("plain-file/update.exe")},
        {"target is a folder", m_dir.filePath("folder-target")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Counting requests before each case shows that every case sends exactly one request.
        const int requestsBefore = m_server.requestCount("/f");
        EventLog log;
        const http::Result result =
            http::download(QUrl(m_server.url("/f")), c.target, testSettings(), log.events());
        EXPECT_EQ(result.status, http::Status::WriteError) << result.errorText.toStdString();
        EXPECT_EQ(m_server.requestCount("/f"), requestsBefore + 1);
        EXPECT_EQ(log.order, (QStringList{"begin", "work", "end"}));
        EXPECT_EQ(log.announced, body.size());
        EXPECT_EQ(log.work.last(), body.size());
        EXPECT_EQ(result.bytes, body.size());
        // The folder holds only what the test created, and no temporary file appears, not even
        // inside the folder target.
        EXPECT_EQ(folderEntries(m_dir.path()), (QStringList{"folder-target", "plain-file"}));
        EXPECT_TRUE(folderEntries(m_dir.filePath("folder-target")).isEmpty());
    }
}

// The files of a batch change nothing until the commit, which puts them all in place.
TEST_F(HttpClient, ABatchReplacesItsTargetsOnlyAtTheCommit)
{
    const QByteArray one = patternBody(20 * 1024), two = patternBody(9 * 1024 * 1024 + 1);
    m_server.serveBody("/one", one);
    m_server.serveBody("/two", two);
    m_server.serveStatus("/gone", 404);
    const QString first = m_dir.filePath("first.bin"), second = m_dir.filePath("second.bin");
    writeFile(first, "old first");
    {
        http::DownloadBatch batch;
        EXPECT_TRUE(batch.download(QUrl(m_server.url("/one")), first, testSettings()).ok());
        // A failed download within the batch leaves the files already staged in place and stages
        // nothing of its own.
        EXPECT_EQ(batch.download(QUrl(m_server.url("/gone")), second, testSettings()).status,
                  http::Status::HttpError);
        EXPECT_TRUE(batch.download(QUrl(m_server.url("/two")), second, testSettings()).ok());
        // Two files are staged because the failed /gone attempt added nothing.
        EXPECT_EQ(batch.stagedCount(), 2);
        EXPECT_EQ(readFile(first), "old first");
        // Until the commit, the old target is unchanged and a new target does not exist.
        EXPECT_FALSE(QFile::exists(second));
        // An empty result means the commit succeeded; errorText describes the failure otherwise.
        EXPECT_TRUE(batch.commit().isEmpty()) << batch.errorText().toStdString();
        EXPECT_EQ(readFile(first), one);
        EXPECT_EQ(readFile(second), two);
    }
    EXPECT_EQ(folderEntries(m_dir.path()), (QStringList{"first.bin", "second.bin"}));

    // Never committed: the targets stay, the staged files go with the batch.
    {
        http::DownloadBatch batch;
        // The batch is destroyed without a commit, so the staged copy of "two" is removed and
        // first keeps "one".
        EXPECT_TRUE(batch.download(QUrl(m_server.url("/two")), first, testSettings()).ok());
    }
    EXPECT_EQ(readFile(first), one);
    EXPECT_EQ(folderEntries(m_dir.path()), (QStringList{"first.bin", "second.bin"}));
}

// A replaced file keeps the permissions of the one it replaces; a new one gets the usual ones.
TEST_F(HttpClient, AReplacedFileKeepsItsPermissions)
{
    m_server.serveBody("/f", "#!/bin/sh\n");
    writeFile(m_target, "old");
    // Owner rwx and group r-x, which differ from what a newly created file would get, so keeping
    // them is visible.
    QFile::setPermissions(m_target, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                        QFile::ReadGroup | QFile::ExeGroup);
    const QFile::Permissions before = QFile::permissions(m_target);
    ASSERT_TRUE(http::download(QUrl(m_server.url("/f")), m_target, testSettings()).ok());
    EXPECT_EQ(QFile::permissions(m_target), before);

    const QString fresh = m_dir.filePath("fresh.txt");
    // A file written the ordinary way gives the process's default permissions, and the new
    // download must match them.
    writeFile(m_dir.filePath("reference.txt"), "x");
    ASSERT_TRUE(http::download(QUrl(m_server.url("/f")), fresh, testSettings()).ok());
    EXPECT_EQ(QFile::permissions(fresh), QFile::permissions(m_dir.filePath("reference.txt")));
}

// A program is runnable the moment it is in place: a shell killed right after the download must
// not leave an updater that cannot start.
TEST_F(HttpClient, AProgramIsPutInPlaceRunnable)
{
    m_server.serveBody("/f", "#!/bin/sh\n");
    const QFile::Permissions readable = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup;
    const QFile::Permissions runnable = readable | QFile::ExeOwner | QFile::ExeGroup;
    writeFile(m_target, "old");
    QFile::setPermissions(m_target, readable);
    // FileKind::Program adds execute for owner and group on top of the permissions the replaced
    // file had.
    ASSERT_TRUE(http::download(QUrl(m_server.url("/f")), m_target, testSettings(), {}, nullptr,
                               http::FileKind::Program)
                    .ok());
    // Owner, group and others only: the "user" flags repeat whichever of them applies to us.
    const QFile::Permissions asUser = QFile::ReadUser | QFile::WriteUser | QFile::ExeUser;
    // The user flags are masked out before comparing with the owner and group set.
    EXPECT_EQ(QFile::permissions(m_target) & ~asUser, runnable);

    const QString fresh = m_dir.filePath("fresh.exe");
    ASSERT_TRUE(
        http::download(QUrl(m_server.url("/f")), fresh, testSettings(), {}, nullptr, http::FileKind::Program)
            .ok());
    // A new program target is also executable as soon as the download returns.
    EXPECT_TRUE(QFileInfo(fresh).isExecutable());
}

TEST_F(HttpClient, EventLoopRunsWhileATransferWaits)
{
    // After 100 bytes the server goes silent for longer than the test lasts, so the read timeout
    // must end the download.
    m_server.serveStall("/f", patternBody(10000), 100, longStall);
    int ticks = 0;
    bool sawTransferRunning = false;
    QTimer timer;
    // The timer records a tick and whether a transfer was registered at that moment. Both can only
    // be seen if the download runs the event loop while it waits.
    QObject::connect(&timer, &QTimer::timeout, [&] {
        ++ticks;
        sawTransferRunning = sawTransferRunning || http::Transfer::anyRunning();
    });
    timer.start(20);

    const http::Result result = http::download(QUrl(m_server.url("/f")), m_target, testSettings());

    EXPECT_EQ(result.status, http::Status::Timeout);
    EXPECT_GT(ticks, 0);
    EXPECT_TRUE(sawTransferRunning);
    EXPECT_FALSE(http::Transfer::anyRunning());
    // No target existed before, and the temporary file is removed on timeout.
    EXPECT_EQ(folderEntries(m_dir.path()), QStringList{});
}

TEST_F(HttpClient, AbortAllEndsAWaitingDownload)
{
    m_server.serveStall("/f", patternBody(3000000), 1000000, longStall);
    writeFile(m_target, "old contents");
    http::Settings settings = testSettings();
    settings.readTimeoutMs = 0; // only the abort can end it

    EventLog log;
    http::TransferEvents events = log.events();
    // The log's own handler is kept so that the wrapper still records every count.
    const auto work = events.work;
    // Abort once a part of the body has been written: the temporary file exists by then.
    events.work = [&work](qint64 received) {
        work(received);
        // At 1,000,000 bytes the temporary file already holds data, so the abort tests its removal
        // as well as the target being kept.
        if (received >= 1000000)
            QTimer::singleShot(50, [] { http::abortAll(); });
    };
    const http::Result result = http::download(QUrl(m_server.url("/f")), m_target, settings, events);

    EXPECT_EQ(result.status, http::Status::Aborted);
    EXPECT_EQ(readFile(m_target), "old contents");
    EXPECT_EQ(folderEntries(m_dir.path()), QStringList{"update.exe"});
    // An aborted download still sends end as its last event.
    EXPECT_EQ(log.order, (QStringList{"begin", "work", "end"}));
    EXPECT_FALSE(http::Transfer::anyRunning());
}

TEST_F(HttpClient, NestedTransfersEachFinishCorrectly)
{
    // The outer transfer's body arrives while the inner one (started by a timer) still waits, so
    // the outer one finishes inside the inner wait and must keep its own result.
    const QByteArray outerBody = patternBody(50000);
    // The inner body is a shifted pattern, so it cannot be mistaken for the outer one.
    const QByteArray innerBody = patternBody(70000).mid(3);
    // The outer route pauses 300 ms after 10 bytes, and the inner one pauses 750 ms. The inner
    // get, started 10 ms in, is still waiting when the outer body completes.
    m_server.serveStall("/outer", outerBody, 10, std::chrono::milliseconds(300));
    m_server.serveStall("/inner", innerBody, 10, std::chrono::milliseconds(readTimeoutMs / 2));

    QStringList steps;
    // Each transfer gets events with only workEnd set, which records the transfer's name when it
    // ends.
    const auto ends = [&steps](const QString &name) {
        http::TransferEvents events;
        events.workEnd = [&steps, name](qint64) { steps << name + QStringLiteral(" ends"); };
        return events;
    };
    http::Result inner;
    QByteArray innerReceived;
    // Runs inside the outer get's wait, so the inner get is nested within it.
    QTimer::singleShot(10, [&] {
        steps << QStringLiteral("inner starts");
        inner = http::get(QUrl(m_server.url("/inner")), testSettings(), &innerReceived,
                          ends(QStringLiteral("inner")));
        steps << QStringLiteral("inner returns");
    });
    QByteArray outerReceived;
    const http::Result outer = http::get(QUrl(m_server.url("/outer")), testSettings(), &outerReceived,
                                         ends(QStringLiteral("outer")));
    steps << QStringLiteral("outer returns");

    ASSERT_TRUE(outer.ok()) << outer.errorText.toStdString();
    ASSERT_TRUE(inner.ok()) << inner.errorText.toStdString();
    // The outer body arrives during the inner wait, but each transfer ends and returns in its own
    // turn: the inner one first, then the outer one once the inner wait has unwound.
    EXPECT_EQ(steps,
              (QStringList{"inner starts", "inner ends", "inner returns", "outer ends", "outer returns"}));
    EXPECT_EQ(outerReceived, outerBody);
    EXPECT_EQ(innerReceived, innerBody);
    EXPECT_FALSE(http::Transfer::anyRunning());
}

TEST_F(HttpClient, AbortAllEndsNestedTransfers)
{
    // Both transfers use a route that stalls with no read timeout, so only the abort can end them.
    m_server.serveStall("/f", patternBody(1000), 10, longStall);
    http::Settings settings = testSettings();
    settings.readTimeoutMs = 0;

    http::Result inner;
    QTimer::singleShot(10, [&] {
        // Scheduled before the inner get starts. It fires while both gets are waiting, one inside
        // the other, and must end them both.
        QTimer::singleShot(100, [] { http::abortAll(); });
        inner = http::get(QUrl(m_server.url("/f")), settings, nullptr);
    });
    const http::Result outer = http::get(QUrl(m_server.url("/f")), settings, nullptr);

    EXPECT_EQ(outer.status, http::Status::Aborted);
    EXPECT_EQ(inner.status, http::Status::Aborted);
    EXPECT_FALSE(http::Transfer::anyRunning());
}

TEST_F(HttpClient, HandlerThatThrowsFailsTheTransfer)
{
    m_server.serveBody("/f", patternBody(500000));
    writeFile(m_target, "old contents");
    http::TransferEvents events;
    // The exception thrown by the progress handler must reach the result, with its message
    // included in errorText.
    events.work = [](qint64) { throw std::runtime_error("display gone"); };

    const http::Result result = http::download(QUrl(m_server.url("/f")), m_target, testSettings(), events);

    EXPECT_FALSE(result.ok());
    EXPECT_TRUE(result.errorText.contains("display gone")) << result.errorText.toStdString();
    EXPECT_EQ(readFile(m_target), "old contents");
    EXPECT_EQ(folderEntries(m_dir.path()), QStringList{"update.exe"});
}

TEST_F(HttpClient, TransfersOneAfterAnotherShareOneConnection)
{
    // Each answer's body is its request index, so an answer read by the wrong transfer would show
    // a different number.
    ScriptedServer server([](int request) {
        const QByteArray body = QByteArray::number(request);
        return ScriptedServer::Answer{
            "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body};
    });
    for (int i = 0; i < 50; ++i) {
        QByteArray body;
        const http::Result result = http::get(QUrl(server.url("/f")), testSettings(), &body);
        ASSERT_TRUE(result.ok()) << i << ": " << result.errorText.toStdString();
        EXPECT_EQ(body, QByteArray::number(i));
    }
    // 50 transfers in a row reuse the one connection.
    EXPECT_EQ(server.connections(), 1);
}

// A server may close a connection it let the client keep (its idle time ran out) at any moment:
// before the next request, or as it arrives. Either way the next transfer gets its answer on a
// new connection, and no request is answered twice.
TEST_F(HttpClient, AKeptConnectionTheServerClosedIsReplacedWithoutAFailure)
{
    ScriptedServer server([](int) {
        // The true flag makes the server close the connection after every answer.
        return ScriptedServer::Answer{"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", true};
    });
    for (int i = 0; i < 40; ++i) {
        SCOPED_TRACE(i);
        // On even turns the close is seen before the next request. On odd turns it may cross the
        // request, which must then be sent again on a new connection.
        if (i % 2 == 0)
            QCoreApplication::processEvents(); // lets the close be seen before the next request
        QByteArray body;
        const http::Result result = http::get(QUrl(server.url("/f")), testSettings(), &body);
        ASSERT_TRUE(result.ok()) << result.errorText.toStdString();
        EXPECT_EQ(body, "hello");
    }
    // 40 requests and 40 connections: every request was answered once, each time on a new
    // connection.
    EXPECT_EQ(server.requests(), 40);
    EXPECT_EQ(server.connections(), 40);
}

TEST_F(HttpClient, ABodyLongerThanItsFramingEndsItsConnection)
{
    ScriptedServer server([](int request) {
        // The first answer is followed by bytes that look like a second answer. The client must
        // drop the connection rather than read them as the answer to /b.
        return ScriptedServer::Answer{
            request == 0 ? "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nokHTTP/1.1 200 OK\r\n"
                           "Content-Length: 6\r\n\r\nforged"
                         : "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nreal"};
    });
    QByteArray first;
    ASSERT_TRUE(http::get(QUrl(server.url("/a")), testSettings(), &first).ok());
    EXPECT_EQ(first, "ok");
    QByteArray second;
    ASSERT_TRUE(http::get(QUrl(server.url("/b")), testSettings(), &second).ok());
    EXPECT_EQ(second, "real") << "the next transfer read what the server sent beyond the first answer";
    // A second connection proves that the first one was discarded after its over-long answer.
    EXPECT_EQ(server.connections(), 2);
}

TEST_F(HttpClient, AnswersNoHttpServerGivesFailWithoutHarm)
{
    // The cases are: a line that is not HTTP, a close before any byte, an 8 MiB head without its
    // end, two Content-Length headers, a chunked body cut short, a chunk size of seventeen hex
    // digits, more than 64 bits can hold, and an interim 100 answer, which is skipped. httpStatus
    // is 200 only where a valid head was read.
    const struct {
        const char *name;
        QByteArray answer;
        bool close;
        http::Status status;
        int httpStatus;
    } cases[] = {
        {"not HTTP", "SSH-2.0-OpenSSH_9.2\r\n\r\n", true, http::Status::NetworkError, 0},
        {"closed before any byte", "", true, http::Status::NetworkError, 0},
        {"head without end", "HTTP/1.1 200 OK\r\nX: " + QByteArray(8 * 1024 * 1024, 'a'), false,
         http::Status::NetworkError, 0},
        {"two lengths", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\nok", false,
         http::Status::NetworkError, 0},
        {"chunked cut short", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhel", true,
         http::Status::NetworkError, 200},
        {"chunk size beyond any disk",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nfffffffffffffffff\r\n", false,
         http::Status::NetworkError, 200},
        {"interim answers first",
         "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", false,
         http::Status::Ok, 200},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server([&c](int) { return ScriptedServer::Answer{c.answer, c.close}; });
        writeFile(m_target, "old contents");
        const http::Result result = http::download(QUrl(server.url("/f")), m_target, testSettings());
        EXPECT_EQ(result.status, c.status) << result.errorText.toStdString();
        EXPECT_EQ(result.httpStatus, c.httpStatus);
        // Only the Ok case replaces the target, with the two body bytes "ok".
        EXPECT_EQ(readFile(m_target), c.status == http::Status::Ok ? "ok" : "old contents");
        EXPECT_EQ(folderEntries(m_dir.path()), QStringList{"update.exe"});
        EXPECT_FALSE(http::Transfer::anyRunning());
    }
}

// https checks the server's certificate: one that no authority signed is refused before a
// request goes out.
TEST_F(HttpClient, HttpsRefusesAServerWithAnUntrustedCertificate)
{
    QTemporaryDir keys;
    ASSERT_TRUE(keys.isValid());
    const QString cert = keys.filePath("cert.pem");
    const QString key = keys.filePath("key.pem");
    QProcess make;
    make.setStandardErrorFile(QProcess::nullDevice());
    make.start("openssl",
               {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj", "/CN=127.0.0.1",
                "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", key, "-out", cert});
    ASSERT_TRUE(make.waitForFinished(60000));
    ASSERT_EQ(make.exitCode(), 0);
    // The port from refusedPort is given to the test server to listen on.
    const int port = refusedPort();
    QProcess server;
    server.setStandardErrorFile(QProcess::nullDevice());
    // -naccept 1 makes the server exit after one connection, and -www answers the request with a
    // status page.
    server.start("openssl", {"s_server", "-accept", QStringLiteral("127.0.0.1:%1").arg(port), "-cert", cert,
                             "-key", key, "-www", "-naccept", "1"});
    ASSERT_TRUE(server.waitForStarted());
    // Ready once it prints its first line.
    ASSERT_TRUE(server.waitForReadyRead(10000));

    QByteArray body;
    const http::Result result =
        http::get(QUrl(QStringLiteral("https://127.0.0.1:%1/").arg(port)), testSettings(), &body);
    EXPECT_EQ(result.status, http::Status::NetworkError) << result.errorText.toStdString();
    EXPECT_TRUE(result.errorText.contains("certificate", Qt::CaseInsensitive))
        << result.errorText.toStdString();
    // No answer head is read, and the body stays empty, because the refusal happens during the
    // handshake.
    EXPECT_EQ(result.httpStatus, 0);
    EXPECT_TRUE(body.isEmpty());
    // The server is killed in case the refused handshake did not count as its one accepted
    // connection.
    server.kill();
    server.waitForFinished();
}
