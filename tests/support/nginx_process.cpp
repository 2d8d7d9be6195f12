/*
 * Builds a complete nginx configuration around caller-supplied http-block text, writes it into the
 * temporary prefix folder, and launches nginx through LocalPeer with that prefix and file.
 * startRelease fills a template from the source tree with a release folder and four listen
 * addresses, then hands the result to start(), which waits on the last of the four ports.
 */
#include "support/nginx_process.h"

#include <QFile>

bool NginxProcess::start(const QByteArray &http, int readyPort, const QByteArray &main)
{
    const QByteArray prefix = m_prefix.path().toUtf8();
    // Every log, pid and temporary path points into the prefix, so nginx writes nothing outside
    // it; daemon off keeps it in the foreground as LocalPeer's child.
    const QByteArray configuration =
        "daemon off;\n" + main + "\nuser root;\nerror_log " + prefix + "/error.log;\npid " + prefix +
        "/nginx.pid;\nevents { worker_connections 256; }\nhttp {\n  access_log " + prefix +
        "/access.log;\n  client_body_temp_path " + prefix + "/body;\n  proxy_temp_path " + prefix +
        "/proxy;\n  fastcgi_temp_path " + prefix + "/fastcgi;\n  uwsgi_temp_path " + prefix +
        "/uwsgi;\n  scgi_temp_path " + prefix + "/scgi;\n" + http + "\n}\n";
    const QString path = m_prefix.filePath(QStringLiteral("nginx.conf"));
    QFile file(path);
    // A short write fails too. m_error set here is what errorText() returns ahead of the peer's
    // text.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(configuration) != configuration.size()) {
        m_error = QStringLiteral("cannot write ") + path;
        return false;
    }
    file.close();
    return m_peer.start(QStringLiteral("/usr/sbin/nginx"),
                        {QStringLiteral("-p"), m_prefix.path(), QStringLiteral("-c"), path}, readyPort);
}

bool NginxProcess::startRelease(const QString &releaseFolder, const int (&ports)[4])
{
    QFile templateFile(QStringLiteral(TEST_SOURCE_DIR "/deploy/nginx/quorvel-release.conf.in"));
    if (!templateFile.open(QIODevice::ReadOnly)) {
        m_error = QStringLiteral("cannot read ") + templateFile.fileName();
        return false;
    }
    QByteArray servers = templateFile.readAll();
    servers.replace("@RELEASE@", releaseFolder.toUtf8());
    const char *listens[] = {"@MANIFEST_LISTEN@", "@UPDATE_LISTEN@", "@FILES_LISTEN@", "@COMPONENTS_LISTEN@"};
    for (int i = 0; i < 4; ++i)
        servers.replace(listens[i], "127.0.0.1:" + QByteArray::number(ports[i]));
    return start(servers, ports[3]);
}
