#include "support/nginx_process.h"

#include <QFile>

bool NginxProcess::start(const QByteArray &http, int readyPort, const QByteArray &main)
{
    const QByteArray prefix = m_prefix.path().toUtf8();
    const QByteArray configuration =
        "daemon off;\n" + main + "\nuser root;\nerror_log " + prefix + "/error.log;\npid " + prefix +
        "/nginx.pid;\nevents { worker_connections 256; }\nhttp {\n  access_log " + prefix +
        "/access.log;\n  client_body_temp_path " + prefix + "/body;\n  proxy_temp_path " + prefix +
        "/proxy;\n  fastcgi_temp_path " + prefix + "/fastcgi;\n  uwsgi_temp_path " + prefix +
        "/uwsgi;\n  scgi_temp_path " + prefix + "/scgi;\n" + http + "\n}\n";
    const QString path = m_prefix.filePath(QStringLiteral("nginx.conf"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(configuration) != configuration.size()) {
        m_error = QStringLiteral("cannot write ") + path;
        return false;
    }
    file.close();
    return m_peer.start(QStringLiteral("/usr/sbin/nginx"),
                        {QStringLiteral("-p"), m_prefix.path(), QStringLiteral("-c"), path}, readyPort);
}
