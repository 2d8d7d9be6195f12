// Downloads that resume: what a cut leaves beside the target, and what the next try asks for and
// takes, against a server scripted to answer as odd servers do and against nginx, which honours
// Range and If-Range with its own ETag.
#include "http_test_support.h"
#include "layers/http/body_check.h"
#include "layers/http/download_batch.h"
#include "layers/http/http_client.h"
#include "layers/http/resumable_download.h"
#include "layers/http/staged_file.h"
#include "scripted_server.h"
#include "support/local_peer.h"
#include "support/nginx_process.h"
#include "support/wait_until.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

namespace
{

constexpr qint64 fileSize = 200000;
constexpr qint64 cutAt = 80000;

QByteArray sha256Hex(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

QByteArray answer(const QByteArray &status, const QList<QByteArray> &headers, const QByteArray &body)
{
    QByteArray bytes =
        "HTTP/1.1 " + status + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n";
    for (const QByteArray &header : headers)
        bytes += header + "\r\n";
    return bytes + "\r\n" + body;
}

QByteArray whole(const QByteArray &body, const QByteArray &etag)
{
    return answer("200 OK", {"ETag: " + etag}, body);
}

QByteArray rangeOf(const QByteArray &body, qint64 from, const QByteArray &etag)
{
    return answer("206 Partial Content",
                  {"ETag: " + etag, "Content-Range: bytes " + QByteArray::number(from) + "-" +
                                        QByteArray::number(body.size() - 1) + "/" +
                                        QByteArray::number(body.size())},
                  body.mid(from));
}

// The first answer of every script: the whole file announced, cut at cutAt.
ScriptedServer::Answer cut(const QByteArray &body, const QByteArray &etag)
{
    return {whole(body, etag).left(whole(body, etag).size() - (body.size() - cutAt)), true};
}

QByteArray headerOf(const QByteArray &head, const QByteArray &name)
{
    for (const QByteArray &line : head.split('\n')) {
        if (line.toLower().startsWith(name.toLower() + ":"))
            return line.mid(name.size() + 1).trimmed();
    }
    return {};
}

struct Try {
    http::Result result;
    qint64 kept = 0;
    bool restarted = false;
    qint64 announced = -1;
    qint64 lastWork = 0;
    bool placed = false;
};

enum class Placing { ByItself, InABatch };

// One try of a download into target, put in place when it succeeds; stopAfter > 0 aborts it once
// that many bytes of the file are in.
Try fetch(const QString &url, const QString &target, const QByteArray &sha256, qint64 maxBytes = 0,
          qint64 stopAfter = 0, Placing placing = Placing::ByItself)
{
    Try outcome;
    http::Settings settings;
    settings.readTimeoutMs = 10000;
    settings.maxBodyBytes = maxBytes;
    http::Sha256Check check(sha256);
    http::TransferEvents events;
    http::ResumableDownload *self = nullptr;
    events.workBegin = [&outcome](qint64 announced) { outcome.announced = announced; };
    events.work = [&outcome, &self, stopAfter](qint64 received) {
        outcome.lastWork = received;
        if (stopAfter > 0 && received >= stopAfter)
            self->abort();
    };
    http::ResumableDownload download(QUrl(url), target, settings, events, &check);
    self = &download;
    bool finished = false;
    QObject::connect(&download, &http::ResumableDownload::finished, [&finished] { finished = true; });
    download.start();
    EXPECT_TRUE(waitUntil([&finished] { return finished; }));
    outcome.result = download.takeResult();
    outcome.kept = download.keptBytes();
    outcome.restarted = download.restarted();
    if (std::unique_ptr<http::StagedFile> file = download.takeFile(); file && placing == Placing::InABatch) {
        http::DownloadBatch batch;
        batch.adopt(std::move(file));
        outcome.placed = batch.commit().isEmpty();
    } else if (file) {
        QString error;
        outcome.placed = http::StagedFile::makeDurable({file.get()}, &error) && file->place();
        EXPECT_TRUE(outcome.placed) << error.toStdString();
    }
    return outcome;
}

class ResumableDownloadTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    QString target() const { return m_dir.filePath(QStringLiteral("cef79.7z")); }
    qint64 keptSize() const { return QFileInfo(http::StagedFile::keptPathOf(target())).size(); }
    bool keptAny() const
    {
        return QFile::exists(http::StagedFile::keptPathOf(target())) ||
               QFile::exists(http::StagedFile::recordPathOf(target()));
    }

    QTemporaryDir m_dir;
};

} // namespace

TEST_F(ResumableDownloadTest, ACutFileKeepsWhatArrivedAndTheNextTryFetchesOnlyTheRest)
{
    const QByteArray body = patternBody(fileSize);
    QList<QByteArray> heads;
    qint64 sentBeforeResume = 0;
    ScriptedServer *server = nullptr;
    ScriptedServer scripted([&](int request, const QByteArray &head) -> ScriptedServer::Answer {
        heads.append(head);
        if (request == 0)
            return cut(body, "\"v1\"");
        sentBeforeResume = server->bytesSent();
        return {rangeOf(body, cutAt, "\"v1\"")};
    });
    server = &scripted;
    writeFile(target(), "the old file");

    const Try first = fetch(scripted.url("/Public/cef79.7z"), target(), sha256Hex(body));
    EXPECT_EQ(first.result.status, http::Status::NetworkError);
    EXPECT_EQ(first.result.bytes, cutAt);
    EXPECT_EQ(keptSize(), cutAt);
    EXPECT_EQ(readFile(target()), QByteArray("the old file")) << "a cut file is never put in place";

    const Try second = fetch(scripted.url("/Public/cef79.7z"), target(), sha256Hex(body));
    ASSERT_TRUE(second.result.ok()) << second.result.errorText.toStdString();
    ASSERT_EQ(heads.size(), 2);
    EXPECT_EQ(headerOf(heads[0], "Range"), QByteArray());
    EXPECT_EQ(headerOf(heads[1], "Range"), "bytes=80000-");
    EXPECT_EQ(headerOf(heads[1], "If-Range"), "\"v1\"");
    EXPECT_EQ(second.kept, cutAt);
    EXPECT_EQ(second.result.httpStatus, 206);
    EXPECT_EQ(second.result.bytes, fileSize - cutAt);
    EXPECT_EQ(scripted.bytesSent() - sentBeforeResume, rangeOf(body, cutAt, "\"v1\"").size());
    // The progress counts the whole file, kept bytes included.
    EXPECT_EQ(second.announced, fileSize);
    EXPECT_EQ(second.lastWork, fileSize);
    EXPECT_TRUE(second.placed);
    EXPECT_EQ(readFile(target()), body);
    EXPECT_FALSE(keptAny()) << "the kept file and its record go when the file is in place";
}

TEST_F(ResumableDownloadTest, AnswersThatDoNotContinueTheKeptBytesStartTheFileAgain)
{
    const QByteArray oldBody = patternBody(fileSize);
    QByteArray newBody = oldBody;
    newBody.replace(0, 10, "0123456789");
    struct Case {
        const char *what;
        // The answers to the second and third requests, given the second's head.
        std::function<QByteArray(const QByteArray &head)> second;
        QByteArray third;
        QByteArray result; // what ends up in place
        bool restarted;    // a third request, without Range
        qint64 fetched;    // body bytes fetched by the second try
    };
    const Case cases[] = {
        {"a server that ignores Range",
         [&](const QByteArray &) { return whole(oldBody, "\"v1\""); },
         {},
         oldBody,
         false,
         fileSize},
        {"a file changed meanwhile, sent whole",
         [&](const QByteArray &) { return whole(newBody, "\"v2\""); },
         {},
         newBody,
         false,
         fileSize},
        {"416",
         [&](const QByteArray &) {
             return answer("416 Range Not Satisfiable", {"Content-Range: bytes */200000"}, "no");
         },
         whole(oldBody, "\"v1\""), oldBody, true, fileSize},
        {"a range of another version", [&](const QByteArray &) { return rangeOf(newBody, cutAt, "\"v2\""); },
         whole(newBody, "\"v2\""), newBody, true, fileSize},
        {"a range from elsewhere", [&](const QByteArray &) { return rangeOf(oldBody, 0, "\"v1\""); },
         whole(oldBody, "\"v1\""), oldBody, true, fileSize},
        {"a range larger than the list's size",
         [&](const QByteArray &) { return rangeOf(oldBody + "more", cutAt, "\"v1\""); },
         whole(oldBody, "\"v1\""), oldBody, true, fileSize},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QList<QByteArray> heads;
        ScriptedServer server([&](int request, const QByteArray &head) -> ScriptedServer::Answer {
            heads.append(head);
            if (request == 0)
                return cut(oldBody, "\"v1\"");
            if (request == 1)
                return {c.second(head), true};
            return {c.third, true};
        });
        const QString url = server.url("/Public/cef79.7z");
        EXPECT_FALSE(fetch(url, target(), sha256Hex(oldBody), fileSize).result.ok());
        const Try second = fetch(url, target(), sha256Hex(c.result), fileSize);
        EXPECT_TRUE(second.result.ok()) << second.result.errorText.toStdString();
        EXPECT_EQ(second.restarted, c.restarted);
        EXPECT_EQ(second.kept, 0);
        EXPECT_EQ(second.result.bytes, c.fetched);
        EXPECT_EQ(readFile(target()), c.result);
        EXPECT_FALSE(keptAny());
        ASSERT_EQ(heads.size(), c.restarted ? 3 : 2);
        EXPECT_EQ(headerOf(heads[1], "Range"), "bytes=80000-");
        if (c.restarted) {
            EXPECT_EQ(headerOf(heads[2], "Range"), QByteArray());
        }
        QFile::remove(target());
    }
}

TEST_F(ResumableDownloadTest, KeptBytesThatMakeAWrongFileAreThrownAwayWithIt)
{
    const QByteArray body = patternBody(fileSize);
    ScriptedServer server([&](int request, const QByteArray &head) -> ScriptedServer::Answer {
        if (request == 0)
            return cut(body, "\"v1\"");
        if (!headerOf(head, "Range").isEmpty())
            return {rangeOf(body, cutAt, "\"v1\"")};
        return {whole(body, "\"v1\"")};
    });
    const QString url = server.url("/f");
    EXPECT_FALSE(fetch(url, target(), sha256Hex(body)).result.ok());
    // The disk spoilt a kept byte: the whole file is checked from its first byte.
    QFile kept(http::StagedFile::keptPathOf(target()));
    ASSERT_TRUE(kept.open(QIODevice::ReadWrite));
    kept.seek(1234);
    kept.write("X");
    kept.close();

    const Try spoilt = fetch(url, target(), sha256Hex(body));
    EXPECT_EQ(spoilt.result.status, http::Status::VerifyFailed);
    EXPECT_EQ(spoilt.kept, cutAt);
    EXPECT_FALSE(QFile::exists(target()));
    EXPECT_FALSE(keptAny());

    const Try again = fetch(url, target(), sha256Hex(body));
    EXPECT_TRUE(again.result.ok()) << again.result.errorText.toStdString();
    EXPECT_EQ(again.kept, 0);
    EXPECT_EQ(readFile(target()), body);
}

TEST_F(ResumableDownloadTest, AnErrorStatusKeepsTheBytesForALaterTry)
{
    const QByteArray body = patternBody(fileSize);
    ScriptedServer server([&](int request, const QByteArray &) -> ScriptedServer::Answer {
        if (request == 0)
            return cut(body, "\"v1\"");
        if (request == 1)
            return {answer("503 Service Unavailable", {}, "busy"), true};
        return {rangeOf(body, cutAt, "\"v1\""), true};
    });
    const QString url = server.url("/f");
    EXPECT_FALSE(fetch(url, target(), sha256Hex(body)).result.ok());
    const Try busy = fetch(url, target(), sha256Hex(body));
    EXPECT_EQ(busy.result.status, http::Status::HttpError);
    EXPECT_EQ(keptSize(), cutAt);
    const Try last = fetch(url, target(), sha256Hex(body), 0, 0, Placing::InABatch);
    EXPECT_TRUE(last.result.ok()) << last.result.errorText.toStdString();
    EXPECT_EQ(last.kept, cutAt);
    EXPECT_TRUE(last.placed);
    EXPECT_EQ(readFile(target()), body);
    EXPECT_FALSE(keptAny());
}

TEST_F(ResumableDownloadTest, KeptBytesOfAnotherAddressAreNotAskedAfter)
{
    const QByteArray body = patternBody(fileSize);
    QList<QByteArray> heads;
    ScriptedServer server([&](int request, const QByteArray &head) -> ScriptedServer::Answer {
        heads.append(head);
        return request == 0 ? cut(body, "\"v1\"") : ScriptedServer::Answer{whole(body, "\"v1\"")};
    });
    EXPECT_FALSE(fetch(server.url("/a"), target(), sha256Hex(body)).result.ok());
    const Try other = fetch(server.url("/b"), target(), sha256Hex(body));
    EXPECT_TRUE(other.result.ok());
    ASSERT_EQ(heads.size(), 2);
    EXPECT_EQ(headerOf(heads[1], "Range"), QByteArray());
    EXPECT_EQ(readFile(target()), body);
}

class ResumeAgainstNginx : public ResumableDownloadTest
{
protected:
    void SetUp() override
    {
        ResumableDownloadTest::SetUp();
        ASSERT_TRUE(m_root.isValid());
        m_port = freeLocalPort();
        ASSERT_GT(m_port, 0);
        const QByteArray http = "log_format counted '$status $body_bytes_sent \"$http_range\"';\n"
                                "server { listen 127.0.0.1:" +
                                QByteArray::number(m_port) + "; root " + m_root.path().toUtf8() +
                                "; access_log " + m_nginx.prefix().toUtf8() + "/counted.log counted; }\n";
        ASSERT_TRUE(m_nginx.start(http, m_port)) << m_nginx.errorText().toStdString();
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/cef79.7z").arg(m_port); }
    void serve(const QByteArray &bytes, const QDateTime &modified)
    {
        const QString path = m_root.filePath(QStringLiteral("cef79.7z"));
        writeFile(path, bytes);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(modified, QFileDevice::FileModificationTime));
    }
    // nginx's lines so far, once there are count of them: status, body bytes sent, Range asked.
    QStringList logLines(int count) const
    {
        const QString log = m_nginx.prefix() + QStringLiteral("/counted.log");
        waitUntil([&] { return readLines(log).size() >= count; });
        return readLines(log);
    }

    QTemporaryDir m_root;
    NginxProcess m_nginx;
    int m_port = 0;
};

TEST_F(ResumeAgainstNginx, AnAbortedDownloadResumesWithOnlyTheRestOnTheWire)
{
    const qint64 size = 3 * 1024 * 1024 + 17;
    const QByteArray body = patternBody(size);
    serve(body, QDateTime::currentDateTimeUtc().addSecs(-100));

    // The program is stopped once a megabyte is in.
    const Try first = fetch(url(), target(), sha256Hex(body), size, 1024 * 1024);
    EXPECT_EQ(first.result.status, http::Status::Aborted);
    const qint64 kept = keptSize();
    EXPECT_GE(kept, 1024 * 1024);
    EXPECT_LT(kept, size);

    const Try second = fetch(url(), target(), sha256Hex(body), size);
    ASSERT_TRUE(second.result.ok()) << second.result.errorText.toStdString();
    EXPECT_EQ(second.kept, kept);
    EXPECT_EQ(second.result.httpStatus, 206);
    EXPECT_EQ(second.result.bytes, size - kept);
    EXPECT_EQ(readFile(target()), body);
    const QStringList lines = logLines(2);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[1], QStringLiteral("206 %1 \"bytes=%2-\"").arg(size - kept).arg(kept));
}

TEST_F(ResumeAgainstNginx, AFileChangedBetweenTriesComesWholeAndNew)
{
    const QByteArray oldBody = patternBody(1024 * 1024);
    QByteArray newBody = oldBody;
    newBody.replace(500000, 6, "change");
    serve(oldBody, QDateTime::currentDateTimeUtc().addSecs(-100));
    EXPECT_EQ(fetch(url(), target(), sha256Hex(oldBody), 0, 300000).result.status, http::Status::Aborted);
    EXPECT_GT(keptSize(), 0);

    // Same size, another time: nginx's ETag changes and If-Range no longer holds.
    serve(newBody, QDateTime::currentDateTimeUtc().addSecs(-50));
    const Try second = fetch(url(), target(), sha256Hex(newBody));
    ASSERT_TRUE(second.result.ok()) << second.result.errorText.toStdString();
    EXPECT_EQ(second.result.httpStatus, 200);
    EXPECT_EQ(second.kept, 0);
    EXPECT_EQ(readFile(target()), newBody);
    const QStringList lines = logLines(2);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("200 %1 \"bytes=").arg(newBody.size())))
        << lines[1].toStdString();
}

// The blocking call the shell's downloads make (cef79.7z, 7za.dll, update.exe): cut by the shell
// closing, then called again, it fetches only the rest and puts the whole file in place.
TEST_F(ResumeAgainstNginx, TheShellsDownloadCutAndCalledAgainFetchesOnlyTheRest)
{
    const qint64 size = 3 * 1024 * 1024 + 17;
    const QByteArray body = patternBody(size);
    serve(body, QDateTime::currentDateTimeUtc().addSecs(-100));
    writeFile(target(), "the old archive");
    qint64 received = 0;
    http::TransferEvents events;
    events.work = [&received](qint64 count) { received = count; };
    QTimer closing;
    QObject::connect(&closing, &QTimer::timeout, [&received] {
        if (received >= 1024 * 1024)
            http::abortAll();
    });
    closing.start(5);
    http::Sha256Check firstCheck(sha256Hex(body));
    const http::Result first = http::downloadResumable(QUrl(url()), target(), {}, events, &firstCheck);
    closing.stop();
    EXPECT_EQ(first.status, http::Status::Aborted);
    EXPECT_EQ(readFile(target()), QByteArray("the old archive"));
    const qint64 kept = keptSize();
    EXPECT_GE(kept, 1024 * 1024);

    http::Sha256Check secondCheck(sha256Hex(body));
    const http::Result second = http::downloadResumable(QUrl(url()), target(), {}, events, &secondCheck);
    ASSERT_TRUE(second.ok()) << second.errorText.toStdString();
    EXPECT_EQ(second.httpStatus, 206);
    EXPECT_EQ(second.bytes, size - kept);
    EXPECT_EQ(received, size) << "the progress counts the whole file";
    EXPECT_EQ(readFile(target()), body);
    EXPECT_FALSE(keptAny());
    const QStringList lines = logLines(2);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[1], QStringLiteral("206 %1 \"bytes=%2-\"").arg(size - kept).arg(kept));
}
