#pragma once

#include "support/local_peer.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// tinyproxy from Debian on a free port of 127.0.0.1, as a shop's proxy. Host names given resolve
// (to 127.0.0.1) for the proxy alone, in a mount namespace of its own with a hosts file of its
// own, so that servers named by them are reachable through the proxy and nowhere else (this needs
// root). With a user, the proxy asks for Basic credentials. Stopped by the destructor.
class TinyProxy
{
public:
    // What the proxy logs: each request it forwards (for tests that read log()), or only warnings
    // (for benchmarks, which would otherwise measure the log).
    enum class Logging { Requests, WarningsOnly };

    explicit TinyProxy(const QStringList &hostNames, const QString &user = QString(),
                       const QString &password = QString(), Logging logging = Logging::Requests);

    bool isRunning() const { return m_port > 0; }
    QString errorText() const { return m_error; }
    int port() const { return m_port; }
    // "http://[user:password@]127.0.0.1:<port>", as http_proxy takes it.
    QString address(const QString &user = QString(), const QString &password = QString()) const;
    // What the proxy logged: the requests it forwarded and the tunnels it opened.
    QString log() const;

private:
    QTemporaryDir m_folder;
    LocalPeer m_peer;
    int m_port = 0;
    QString m_error;
};
