#include "layers/http/transfer.h"

#include "layers/http/transfer_rules.h"

#include <QCoreApplication>
#include <QNetworkCookie>
#include <QNetworkProxy>
#include <QNetworkRequest>
#include <algorithm>
#include <exception>
#include <vector>

namespace http
{

namespace
{

// Bounds what Qt holds unread for us: the body is passed on as it arrives.
constexpr qint64 readBufferSize = 1024 * 1024;
// Redirects followed before a transfer fails: the customary limit of the earlier client.
constexpr int maximumRedirects = 15;

// Transfers waiting right now, innermost last; abortAll() ends each of them.
std::vector<Transfer *> &running()
{
    static std::vector<Transfer *> transfers;
    return transfers;
}

// One manager for all transfers of the process, so that a connection to a host is kept alive
// and used again by the next transfer. It lives as long as the application object.
QNetworkAccessManager *sharedManager()
{
    static QPointer<QNetworkAccessManager> manager;
    if (!manager) {
        manager = new QNetworkAccessManager(QCoreApplication::instance());
        manager->setProxy(QNetworkProxy::NoProxy);
    }
    return manager;
}

} // namespace

Transfer::Transfer(const QUrl &url, const Settings &settings, const TransferEvents &events, Sink sink)
    : m_url(url), m_settings(settings), m_events(events), m_sink(std::move(sink))
{
    m_idleTimer.setSingleShot(true);
    m_idleTimer.setTimerType(Qt::PreciseTimer);
    m_deadlineTimer.setSingleShot(true);
}

Transfer::~Transfer()
{
    auto &transfers = running();
    transfers.erase(std::remove(transfers.begin(), transfers.end(), this), transfers.end());
    if (m_reply) {
        m_reply->disconnect();
        m_reply->abort();
        delete m_reply;
    }
}

Result Transfer::run()
{
    Result result;
    if (!isSupportedUrl(m_url)) {
        result.errorText = QStringLiteral("unsupported address: %1").arg(m_url.toString());
        return result;
    }

    QObject::connect(&m_idleTimer, &QTimer::timeout, &m_loop, [this] {
        fail(Status::Timeout, QStringLiteral("no data for %1 ms").arg(m_settings.readTimeoutMs));
    });
    QObject::connect(&m_deadlineTimer, &QTimer::timeout, &m_loop, [this] {
        fail(Status::Timeout, QStringLiteral("not done within %1 ms").arg(m_settings.deadlineMs));
    });
    if (m_settings.deadlineMs > 0)
        m_deadlineTimer.start(m_settings.deadlineMs);
    running().push_back(this);
    startRequest(m_url);

    if (!m_finished)
        m_loop.exec();

    m_idleTimer.stop();
    m_deadlineTimer.stop();
    auto &transfers = running();
    transfers.erase(std::remove(transfers.begin(), transfers.end(), this), transfers.end());

    result.httpStatus = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    result.bytes = m_received;
    if (m_failure) {
        result.status = *m_failure;
        result.errorText = m_failureText;
    } else {
        const bool complete = bodyComplete(contentLength(), contentEncoded(), m_received);
        result.status = replyStatus(m_reply->error(), result.httpStatus, complete);
        if (m_reply->error() != QNetworkReply::NoError)
            result.errorText = m_reply->errorString();
        else if (!complete)
            result.errorText = QStringLiteral("body ended after %1 of %2 bytes")
                                   .arg(m_received)
                                   .arg(contentLength().value_or(0));
        else if (result.status != Status::Ok)
            result.errorText = QStringLiteral("status %1").arg(result.httpStatus);
    }

    if (m_begun)
        notify(m_events.workEnd, m_received);
    if (m_failure && result.status == Status::Ok) {
        result.status = *m_failure;
        result.errorText = m_failureText;
    }

    m_reply->disconnect();
    delete m_reply;
    m_reply = nullptr;
    return result;
}

void Transfer::startRequest(const QUrl &url)
{
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    // Redirects are followed here, hop by hop: Qt's own following merges the redirect's headers
    // (Content-Length among them) into the final reply and may send the first request twice.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    if (!m_settings.accept.isEmpty())
        request.setRawHeader("Accept", m_settings.accept);
    if (!m_settings.userAgent.isEmpty())
        request.setRawHeader("User-Agent", m_settings.userAgent);
    // The body as stored: Qt would otherwise ask for gzip, and a compressed body's length is not
    // the file's, which breaks sizes and progress.
    request.setRawHeader("Accept-Encoding", "identity");
    // The manager is shared: this transfer's cookies are kept and sent by the transfer itself.
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    const QList<QNetworkCookie> cookies = m_cookies.cookiesForUrl(url);
    if (!cookies.isEmpty())
        request.setHeader(QNetworkRequest::CookieHeader, QVariant::fromValue(cookies));

    m_reply = sharedManager()->get(request);
    m_reply->setReadBufferSize(readBufferSize);
    QObject::connect(m_reply, &QNetworkReply::metaDataChanged, &m_loop, [this] {
        restartIdleTimer();
        onMetaDataChanged();
    });
    QObject::connect(m_reply, &QNetworkReply::downloadProgress, &m_loop, [this] { restartIdleTimer(); });
    QObject::connect(m_reply, &QNetworkReply::readyRead, &m_loop, [this] {
        restartIdleTimer();
        onReadyRead();
    });
    QObject::connect(m_reply, &QNetworkReply::finished, &m_loop, [this] { onFinished(); });
    restartIdleTimer();
}

bool Transfer::followRedirect()
{
    const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const std::optional<QUrl> target = redirectTarget(m_reply->url(), status, m_reply->rawHeader("Location"));
    if (!target)
        return false;
    if (++m_redirects > maximumRedirects) {
        m_failure = Status::NetworkError;
        m_failureText = QStringLiteral("more than %1 redirects").arg(maximumRedirects);
        return false;
    }
    const auto cookies = m_reply->header(QNetworkRequest::SetCookieHeader).value<QList<QNetworkCookie>>();
    m_cookies.setCookiesFromUrl(cookies, m_reply->url());
    // Called from the reply's own finished signal: it may only go once control is back in a loop.
    m_reply->disconnect();
    m_reply->deleteLater();
    startRequest(*target);
    return true;
}

void Transfer::restartIdleTimer()
{
    if (m_settings.readTimeoutMs > 0)
        m_idleTimer.start(m_settings.readTimeoutMs);
}

void Transfer::abortAll()
{
    // Aborting finishes replies at once, which edits the list: work on a copy.
    const std::vector<Transfer *> transfers = running();
    for (Transfer *transfer : transfers) {
        // A transfer that already finished but waits for an inner one to return keeps its result.
        if (!transfer->m_finished)
            transfer->fail(Status::Aborted, QStringLiteral("aborted"));
    }
}

bool Transfer::anyRunning()
{
    return !running().empty();
}

void Transfer::onMetaDataChanged()
{
    if (finalResponseIsSuccess())
        beginWork();
}

void Transfer::onReadyRead()
{
    readAvailable();
}

void Transfer::onFinished()
{
    if (m_finished)
        return;
    if (!m_failure) {
        readAvailable();
        if (!m_failure && followRedirect())
            return;
        if (!m_failure && m_reply->error() == QNetworkReply::NoError && finalResponseIsSuccess())
            beginWork();
    }
    m_finished = true;
    m_idleTimer.stop();
    m_loop.quit();
}

void Transfer::fail(Status status, const QString &text)
{
    if (m_failure)
        return;
    m_failure = status;
    m_failureText = text;
    if (m_finished)
        return;
    m_idleTimer.stop();
    // Emits finished, which ends the wait.
    m_reply->abort();
}

void Transfer::beginWork()
{
    if (m_begun)
        return;
    m_begun = true;
    notify(m_events.workBegin, announcedLength(contentLength(), contentEncoded()));
}

void Transfer::readAvailable()
{
    if (!finalResponseIsSuccess()) {
        // An error page or a redirect's body: not part of what the caller asked for.
        m_reply->readAll();
        return;
    }
    beginWork();
    if (m_chunk.isEmpty())
        m_chunk.resize(readBufferSize);
    while (!m_failure && m_reply->bytesAvailable() > 0) {
        const qint64 size = m_reply->read(m_chunk.data(), m_chunk.size());
        if (size <= 0)
            break;
        if (m_settings.maxBodyBytes > 0 &&
            bodyTooLarge(contentLength(), contentEncoded(), m_received + size, m_settings.maxBodyBytes)) {
            fail(Status::TooLarge, QStringLiteral("body longer than %1 bytes").arg(m_settings.maxBodyBytes));
            return;
        }
        if (!m_sink(QByteArrayView(m_chunk.constData(), size))) {
            fail(Status::WriteError, QStringLiteral("could not store the body"));
            return;
        }
        m_received += size;
        notify(m_events.work, m_received);
    }
}

bool Transfer::finalResponseIsSuccess() const
{
    return isSuccessStatus(m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt());
}

bool Transfer::contentEncoded() const
{
    const QByteArray encoding = m_reply->rawHeader("Content-Encoding").trimmed().toLower();
    return !encoding.isEmpty() && encoding != "identity";
}

std::optional<qint64> Transfer::contentLength() const
{
    const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
    if (!length.isValid())
        return std::nullopt;
    return length.toLongLong();
}

void Transfer::notify(const std::function<void(qint64)> &handler, qint64 count)
{
    if (!handler)
        return;
    try {
        handler(count);
    } catch (const std::exception &error) {
        fail(Status::NetworkError,
             QStringLiteral("work handler failed: %1").arg(QString::fromUtf8(error.what())));
    } catch (...) {
        fail(Status::NetworkError, QStringLiteral("work handler failed"));
    }
}

} // namespace http
