#include "layers/http/transfer.h"

#include "layers/http/proxy_rules.h"
#include "layers/http/system_proxy.h"
#include "layers/http/transfer_rules.h"

#include <QNetworkCookie>
#include <algorithm>
#include <exception>
#include <vector>

namespace http
{

namespace
{

// Bounds what a connection holds unread for us: the body is passed on as it arrives.
constexpr qint64 readBufferSize = 1024 * 1024;
// Redirects followed before a transfer fails: the customary limit of the earlier client.
constexpr int maximumRedirects = 15;

// Transfers waiting right now, innermost last; abortAll() ends each of them.
std::vector<Transfer *> &running()
{
    static std::vector<Transfer *> transfers;
    return transfers;
}

QByteArray cookieHeader(const QList<QNetworkCookie> &cookies)
{
    QByteArray header;
    for (const QNetworkCookie &cookie : cookies) {
        if (!header.isEmpty())
            header += "; ";
        header += cookie.toRawForm(QNetworkCookie::NameAndValueOnly);
    }
    return header;
}

} // namespace

Transfer::Transfer(const QUrl &url, const Settings &settings, const TransferEvents &events, Sink sink)
    : QObject(nullptr), m_url(url), m_settings(settings), m_events(events), m_sink(std::move(sink))
{
    m_idleTimer.setSingleShot(true);
    m_idleTimer.setTimerType(Qt::PreciseTimer);
    m_deadlineTimer.setSingleShot(true);
}

Transfer::~Transfer()
{
    unregister();
    releaseConnection(false);
}

void Transfer::start()
{
    m_starting = true;
    if (!isSupportedUrl(m_url)) {
        // The address itself may carry credentials or a token: an error text names its scheme only.
        m_failure = Status::NetworkError;
        m_failureText = QStringLiteral("unsupported address (scheme '%1')").arg(m_url.scheme());
        m_finished = true;
    } else {
        connect(&m_idleTimer, &QTimer::timeout, this, [this] {
            fail(Status::Timeout, QStringLiteral("no data for %1 ms").arg(m_settings.readTimeoutMs));
        });
        connect(&m_deadlineTimer, &QTimer::timeout, this, [this] {
            fail(Status::Timeout, QStringLiteral("not done within %1 ms").arg(m_settings.deadlineMs));
        });
        if (m_settings.deadlineMs > 0)
            m_deadlineTimer.start(m_settings.deadlineMs);
        running().push_back(this);
        startRequest(m_url);
    }
    m_starting = false;
    // Whoever started it connects to finished() only once start() has returned.
    if (m_finished)
        QMetaObject::invokeMethod(this, &Transfer::finished, Qt::QueuedConnection);
}

Result Transfer::takeResult()
{
    Result result;
    result.httpStatus = m_httpStatus;
    result.bytes = m_received;
    if (m_failure) {
        result.status = *m_failure;
        result.errorText = m_failureText;
    } else if (m_httpStatus == 407 && m_origin.viaAbsoluteForm()) {
        // The proxy refused us: the server was never reached.
        result.status = Status::NetworkError;
        result.errorText = QStringLiteral("the proxy asks for other credentials");
    } else {
        const bool complete = bodyComplete(m_contentLength, m_contentEncoded, m_received);
        result.status = replyStatus(m_connectionFailed, m_httpStatus, complete);
        if (m_connectionFailed)
            result.errorText = m_connectionError;
        else if (!complete)
            result.errorText = QStringLiteral("body ended after %1 of %2 bytes")
                                   .arg(m_received)
                                   .arg(m_contentLength.value_or(0));
        else if (result.status != Status::Ok)
            result.errorText = QStringLiteral("status %1").arg(m_httpStatus);
    }

    if (m_begun) {
        m_begun = false;
        notify(m_events.workEnd, m_received);
    }
    if (m_failure && result.status == Status::Ok) {
        result.status = *m_failure;
        result.errorText = m_failureText;
    }
    return result;
}

void Transfer::startRequest(const QUrl &url)
{
    m_hopUrl = url;
    m_origin = Origin::of(url);
    m_headTaken = false;
    m_httpStatus = 0;
    m_contentLength.reset();
    m_contentEncoded = false;
    m_decoder.reset();
    m_parser = std::make_unique<ResponseParser>([this](QByteArrayView chunk) { return onBody(chunk); });
    const std::optional<QNetworkProxy> proxy = system_proxy::forUrl(url);
    if (!proxy) {
        // Never around it: where a proxy is named, going direct is usually blocked or unwanted.
        fail(Status::NetworkError,
             QStringLiteral("the system's proxy for %1 cannot be used").arg(m_origin.host));
        return;
    }
    m_origin.proxy = *proxy;
    ProxyForm proxyForm;
    if (m_origin.viaAbsoluteForm())
        proxyForm = {true, proxyAuthorization(*proxy)};
    m_request = requestHead(url, m_settings, cookieHeader(m_cookies.cookiesForUrl(url)), proxyForm);
    openConnection(true);
}

void Transfer::openConnection(bool allowKept)
{
    m_socket = allowKept ? connection_pool::takeKept(m_origin) : nullptr;
    m_reused = m_socket != nullptr;
    if (!m_reused)
        m_socket = connection_pool::create(m_origin);
    m_socket->setReadBufferSize(readBufferSize);
    QObject::connect(m_socket, &QIODevice::readyRead, this, [this] {
        restartIdleTimer();
        readConnection();
    });
    QObject::connect(m_socket, &QAbstractSocket::errorOccurred, this, [this] { onConnectionEnded(); });
    QObject::connect(m_socket, &QAbstractSocket::disconnected, this, [this] { onConnectionEnded(); });
    if (!m_reused) {
        connection_pool::startOpening(m_socket, m_origin);
        if (!m_socket)
            return; // failed at once, and said so through the signals above
    }
    // Held until the connection is open (and, for https, encrypted); on a kept one it goes out
    // now rather than on the next turn of the event loop.
    m_socket->write(m_request);
    if (m_reused)
        m_socket->flush();
    restartIdleTimer();
}

void Transfer::releaseConnection(bool keep)
{
    if (!m_socket)
        return;
    QTcpSocket *socket = m_socket;
    m_socket = nullptr;
    QObject::disconnect(socket, nullptr, this, nullptr);
    if (keep)
        connection_pool::keep(m_origin, socket);
    else
        connection_pool::discard(socket);
}

void Transfer::readConnection()
{
    while (!m_finished && m_socket && m_socket->bytesAvailable() > 0) {
        const qint64 wanted = std::min(m_socket->bytesAvailable(), readBufferSize);
        if (m_chunk.size() < wanted)
            m_chunk.resize(wanted);
        const qint64 size = m_socket->read(m_chunk.data(), wanted);
        if (size <= 0)
            break;
        const bool parsed = m_parser->feed(QByteArrayView(m_chunk.constData(), size));
        if (!m_finished && m_parser->headReceived())
            takeHead();
        if (m_finished)
            return; // failed by the body's receiver or by what the head announced
        if (!parsed) {
            fail(Status::NetworkError, QStringLiteral("malformed response: %1").arg(m_parser->error()));
            return;
        }
        if (m_parser->complete()) {
            onResponseComplete();
            return;
        }
    }
}

void Transfer::onConnectionEnded()
{
    if (m_finished || !m_socket)
        return;
    // What arrived before the end belongs to the response.
    readConnection();
    if (m_finished || !m_socket)
        return;
    if (m_reused && !m_parser->anyByteReceived()) {
        // A kept connection that its server had closed meanwhile: the request goes again on a
        // new one (a GET may be repeated).
        releaseConnection(false);
        openConnection(false);
        return;
    }
    m_parser->endOfStream();
    if (m_parser->complete()) {
        takeHead();
        if (!m_finished)
            onResponseComplete();
        return;
    }
    m_connectionFailed = true;
    // Before any answer the socket knows why (refused, reset, no such host); after it, the
    // response tells what was missing.
    m_connectionError =
        m_parser->anyByteReceived() ? m_parser->error() : connection_pool::failureText(m_socket, m_origin);
    releaseConnection(false);
    finish();
}

void Transfer::takeHead()
{
    if (m_headTaken)
        return;
    m_headTaken = true;
    const ResponseHead &head = m_parser->head();
    m_httpStatus = head.status;
    m_contentLength = m_parser->contentLength();
    const ContentDecoder::Coding coding = ContentDecoder::codingOf(head.values("Content-Encoding"));
    m_contentEncoded = coding != ContentDecoder::Coding::Identity;
    if (!isSuccessStatus(m_httpStatus))
        return;
    // Asked for identity, a server may still compress: what is counted, checked and stored is
    // always the body as decoded, never the encoded bytes.
    if (coding == ContentDecoder::Coding::Unsupported) {
        fail(Status::NetworkError, QStringLiteral("unsupported content encoding: %1")
                                       .arg(QString::fromLatin1(head.value("Content-Encoding"))));
        return;
    }
    if (m_headCheck && !m_headCheck(head)) {
        fail(Status::NetworkError,
             QStringLiteral("response refused by its receiver (status %1)").arg(m_httpStatus));
        return;
    }
    if (m_contentEncoded)
        m_decoder =
            std::make_unique<ContentDecoder>(coding, [this](QByteArrayView piece) { return deliver(piece); });
    beginWork();
    if (m_settings.maxBodyBytes > 0 &&
        bodyTooLarge(m_contentLength, m_contentEncoded, 0, m_settings.maxBodyBytes))
        fail(Status::TooLarge, QStringLiteral("body longer than %1 bytes").arg(m_settings.maxBodyBytes));
}

bool Transfer::onBody(QByteArrayView chunk)
{
    takeHead();
    if (m_finished)
        return false;
    // An error page or a redirect's body: not part of what the caller asked for.
    if (!isSuccessStatus(m_httpStatus))
        return true;
    if (!m_decoder)
        return deliver(chunk);
    if (!m_decoder->decode(chunk)) {
        fail(Status::NetworkError, m_decoder->error());
        return false;
    }
    return !m_finished;
}

bool Transfer::deliver(QByteArrayView chunk)
{
    if (m_finished)
        return false;
    if (m_settings.maxBodyBytes > 0 &&
        bodyTooLarge(m_contentLength, m_contentEncoded, m_received + chunk.size(), m_settings.maxBodyBytes)) {
        fail(Status::TooLarge, QStringLiteral("body longer than %1 bytes").arg(m_settings.maxBodyBytes));
        return false;
    }
    if (!m_sink(chunk)) {
        fail(Status::WriteError, QStringLiteral("could not store the body"));
        return false;
    }
    m_received += chunk.size();
    notify(m_events.work, m_received);
    return !m_finished;
}

void Transfer::onResponseComplete()
{
    if (m_decoder && !m_decoder->finished()) {
        fail(Status::NetworkError, QStringLiteral("compressed body cut short"));
        return;
    }
    releaseConnection(m_parser->connectionReusable());
    if (followRedirect())
        return;
    finish();
}

bool Transfer::followRedirect()
{
    if (m_failure)
        return false;
    const ResponseHead &head = m_parser->head();
    const std::optional<QUrl> target = redirectTarget(m_hopUrl, m_httpStatus, head.value("Location"));
    if (!target)
        return false;
    if (++m_redirects > maximumRedirects) {
        m_failure = Status::NetworkError;
        m_failureText = QStringLiteral("more than %1 redirects").arg(maximumRedirects);
        return false;
    }
    for (const QByteArray &value : head.values("Set-Cookie"))
        m_cookies.setCookiesFromUrl(QNetworkCookie::parseCookies(value), m_hopUrl);
    startRequest(*target);
    return true;
}

void Transfer::restartIdleTimer()
{
    if (m_settings.readTimeoutMs > 0)
        m_idleTimer.start(m_settings.readTimeoutMs);
}

void Transfer::finish()
{
    if (m_finished)
        return;
    m_finished = true;
    m_idleTimer.stop();
    m_deadlineTimer.stop();
    unregister();
    if (!m_starting)
        Q_EMIT finished();
}

void Transfer::unregister()
{
    auto &transfers = running();
    transfers.erase(std::remove(transfers.begin(), transfers.end(), this), transfers.end());
}

void Transfer::abortAll()
{
    // Failing a transfer may run handlers that start or end transfers: work on a copy.
    const std::vector<Transfer *> transfers = running();
    for (Transfer *transfer : transfers) {
        if (!transfer->m_finished)
            transfer->fail(Status::Aborted, QStringLiteral("aborted"));
    }
}

void Transfer::abort()
{
    if (!m_finished)
        fail(Status::Aborted, QStringLiteral("aborted"));
}

bool Transfer::anyRunning()
{
    return !running().empty();
}

void Transfer::fail(Status status, const QString &text)
{
    if (m_failure)
        return;
    m_failure = status;
    m_failureText = text;
    if (m_finished)
        return;
    releaseConnection(false);
    finish();
}

void Transfer::beginWork()
{
    if (m_begun)
        return;
    m_begun = true;
    notify(m_events.workBegin, announcedLength(m_contentLength, m_contentEncoded));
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
