#pragma once

#include <QNetworkProxy>
#include <QString>
#include <QTcpSocket>
#include <QUrl>

namespace http
{

// Where a connection leads, and through which proxy: transfers to the same scheme, host and port
// by the same way share connections.
struct Origin {
    QString scheme;
    QString host;
    int port = 0;
    QNetworkProxy proxy = QNetworkProxy(QNetworkProxy::NoProxy);

    // Direct; the caller puts in the proxy the system names.
    static Origin of(const QUrl &url);
    // Plain http through an HTTP proxy: the connection goes to the proxy itself, and requests
    // name the whole address.
    bool viaAbsoluteForm() const;
    bool operator==(const Origin &) const = default;
};

// Connections that finished transfers left open, for the next transfer to the same origin, as
// a browser keeps them. Only the application's thread keeps connections; elsewhere each
// connection ends with its transfer.
namespace connection_pool
{

// A kept connection to origin, the most recently kept first; null when there is none. The
// caller owns it until it hands it to keep() or discard().
QTcpSocket *takeKept(const Origin &origin);

// A new connection to origin, not yet opening: the caller connects to its signals first, so that
// no failure goes unseen, then calls startOpening(). The caller owns it as above.
QTcpSocket *create(const Origin &origin);
// Opens a connection made by create(): through the origin's proxy (an HTTP proxy tunnels with
// CONNECT, sending its credentials when it asks for them); https encrypts and checks the server's certificate
// against the authorities of certificate_store; a refused certificate fails the connection and
// is logged.
void startOpening(QTcpSocket *socket, const Origin &origin);

// Why a connection to origin failed: for a certificate that was refused, the certificate's
// problems and the server; otherwise the socket's own error text.
QString failureText(const QTcpSocket *socket, const Origin &origin);

// Keeps a connection whose last response ended cleanly for the next transfer.
void keep(const Origin &origin, QTcpSocket *socket);

// Ends a connection.
void discard(QTcpSocket *socket);

} // namespace connection_pool

} // namespace http
