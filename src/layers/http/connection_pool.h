#pragma once

#include <QString>
#include <QTcpSocket>
#include <QUrl>

namespace http
{

// Where a connection leads: transfers to the same scheme, host and port share connections.
struct Origin {
    QString scheme;
    QString host;
    int port = 0;

    static Origin of(const QUrl &url);
    bool operator==(const Origin &) const = default;
};

// Connections that finished transfers left open, for the next transfer to the same origin, as
// a browser keeps them. Only the application's thread keeps connections; elsewhere each
// connection ends with its transfer.
namespace connection_pool
{

// A connection to origin: a kept one when allowed and one is there (reused is then true), else
// a new one, connecting (https encrypts and checks the server's certificate). The caller owns it
// until it hands it to keep() or discard().
QTcpSocket *open(const Origin &origin, bool allowKept, bool *reused);

// Keeps a connection whose last response ended cleanly for the next transfer.
void keep(const Origin &origin, QTcpSocket *socket);

// Ends a connection.
void discard(QTcpSocket *socket);

} // namespace connection_pool

} // namespace http
