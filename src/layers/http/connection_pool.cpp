#include "layers/http/connection_pool.h"

#include "layers/http/certificate_store.h"
#include "layers/http/http_log.h"
#include "layers/http/proxy_rules.h"
#include "layers/http/transfer_rules.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QNetworkProxy>
#include <QPointer>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QStringList>
#include <QThread>
#include <vector>

namespace http
{

namespace
{

// Few servers serve one installation; these bound what an idle program holds open.
constexpr std::size_t maxKeptConnections = 8;
// Servers close idle connections after about a minute (nginx: 75 s); older ones are not tried.
constexpr qint64 maxIdleMs = 30'000;

struct Kept {
    Origin origin;
    QPointer<QTcpSocket> socket;
    QElapsedTimer since;
};

// Owns the kept connections, so that they end with the application object.
class Pool : public QObject
{
public:
    using QObject::QObject;
    std::vector<Kept> kept;
};

bool onApplicationThread()
{
    const QCoreApplication *application = QCoreApplication::instance();
    return application && QThread::currentThread() == application->thread();
}

// The pool of the application's thread; null on any other thread.
Pool *pool()
{
    if (!onApplicationThread())
        return nullptr;
    static QPointer<Pool> instance;
    if (!instance)
        instance = new Pool(QCoreApplication::instance());
    return instance;
}

// A kept connection is usable when it is still open and the server has sent nothing since its
// last response (an idle server only ever sends a close).
bool usable(const QTcpSocket *socket)
{
    return socket && socket->state() == QAbstractSocket::ConnectedState && socket->bytesAvailable() == 0;
}

void dropStale(Pool &pool)
{
    auto &kept = pool.kept;
    for (auto it = kept.begin(); it != kept.end();) {
        if (!usable(it->socket) || it->since.elapsed() > maxIdleMs) {
            connection_pool::discard(it->socket);
            it = kept.erase(it);
        } else {
            ++it;
        }
    }
}

QString serverName(const Origin &origin)
{
    return QStringLiteral("%1:%2").arg(origin.host).arg(origin.port);
}

QString certificateProblems(const QList<QSslError> &errors)
{
    QStringList texts;
    for (const QSslError &error : errors)
        texts << error.errorString();
    return texts.join(QLatin1String("; "));
}

QSslSocket *createSecure(const Origin &origin)
{
    auto *socket = new QSslSocket;
    if (const auto &authorities = certificate_store::caCertificates()) {
        QSslConfiguration configuration = socket->sslConfiguration();
        configuration.setCaCertificates(*authorities);
        socket->setSslConfiguration(configuration);
    }
    // Nothing ignores these errors: the handshake fails after them.
    QObject::connect(socket, &QSslSocket::sslErrors, socket, [origin](const QList<QSslError> &errors) {
        qCWarning(lcHttp).noquote() << "certificate of" << serverName(origin)
                                    << "refused:" << certificateProblems(errors);
    });
    return socket;
}

} // namespace

Origin Origin::of(const QUrl &url)
{
    return {url.scheme().toLower(), url.host(), portOf(url)};
}

bool Origin::viaAbsoluteForm() const
{
    return proxy.type() == QNetworkProxy::HttpProxy && scheme == QLatin1String("http");
}

namespace connection_pool
{

QTcpSocket *takeKept(const Origin &origin)
{
    Pool *kept = pool();
    if (!kept)
        return nullptr;
    dropStale(*kept);
    for (auto it = kept->kept.rbegin(); it != kept->kept.rend(); ++it) {
        if (it->origin == origin) {
            QTcpSocket *socket = it->socket;
            kept->kept.erase(std::next(it).base());
            socket->setParent(nullptr);
            return socket;
        }
    }
    return nullptr;
}

QTcpSocket *create(const Origin &origin)
{
    QTcpSocket *socket = origin.scheme == QLatin1String("https") ? createSecure(origin) : new QTcpSocket;
    // Only the proxy the system names, never one Qt would choose on its own.
    socket->setProxy(origin.viaAbsoluteForm() ? QNetworkProxy(QNetworkProxy::NoProxy) : origin.proxy);
    // A request goes out in one write; waiting to gather more only delays it. The option can
    // only be set on an open connection.
    QObject::connect(socket, &QAbstractSocket::connected, socket,
                     [socket] { socket->setSocketOption(QAbstractSocket::LowDelayOption, 1); });
    return socket;
}

void startOpening(QTcpSocket *socket, const Origin &origin)
{
    if (origin.viaAbsoluteForm())
        socket->connectToHost(origin.proxy.hostName(), origin.proxy.port());
    else if (auto *secure = qobject_cast<QSslSocket *>(socket))
        secure->connectToHostEncrypted(origin.host, static_cast<quint16>(origin.port));
    else
        socket->connectToHost(origin.host, static_cast<quint16>(origin.port));
}

QString failureText(const QTcpSocket *socket, const Origin &origin)
{
    const auto *secure = qobject_cast<const QSslSocket *>(socket);
    if (secure && secure->error() == QAbstractSocket::SslHandshakeFailedError &&
        !secure->sslHandshakeErrors().isEmpty())
        return QStringLiteral("certificate of %1 refused: %2")
            .arg(serverName(origin), certificateProblems(secure->sslHandshakeErrors()));
    return socket->errorString();
}

void keep(const Origin &origin, QTcpSocket *socket)
{
    Pool *kept = pool();
    if (!kept || !usable(socket)) {
        discard(socket);
        return;
    }
    dropStale(*kept);
    if (kept->kept.size() >= maxKeptConnections) {
        discard(kept->kept.front().socket);
        kept->kept.erase(kept->kept.begin());
    }
    socket->setParent(kept);
    Kept entry{origin, socket, {}};
    entry.since.start();
    kept->kept.push_back(std::move(entry));
}

void discard(QTcpSocket *socket)
{
    if (!socket)
        return;
    socket->disconnect();
    socket->abort();
    socket->deleteLater();
}

} // namespace connection_pool

} // namespace http
