#pragma once

#include "support/local_peer.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

// nginx from the system in the foreground, everything it writes (its logs, pid and temporary
// files) in a prefix folder of its own; access.log there records each request.
class NginxProcess
{
public:
    // Writes nginx.conf with `http` inside its http block and `main` at its top level, then starts
    // nginx; true once 127.0.0.1:readyPort accepts connections.
    bool start(const QByteArray &http, int readyPort, const QByteArray &main = "master_process off;");
    // The repository's configuration for a release folder (deploy/nginx/quorvel-release.conf.in)
    // on 127.0.0.1 at the four ports: launch manifest, update list, update files, components.
    bool startRelease(const QString &releaseFolder, const int (&ports)[4]);
    QString prefix() const { return m_prefix.path(); }
    QString errorText() const { return m_error.isEmpty() ? m_peer.errorText() : m_error; }

private:
    QTemporaryDir m_prefix;
    LocalPeer m_peer;
    QString m_error;
};
