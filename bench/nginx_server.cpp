#include "nginx_server.h"

#include <QStandardPaths>

namespace
{

// Served the way a release is: files as they are, the list from list.json, no access log (the
// benchmark would measure it).
QByteArray servingFolder(const QString &root, int port)
{
    const QByteArray folder = root.toUtf8();
    return "  access_log off;\n  sendfile on;\n  tcp_nopush on;\n  keepalive_requests 1000000;\n"
           "  default_type application/octet-stream;\n"
           "  server {\n    listen 127.0.0.1:" +
           QByteArray::number(port) + ";\n    root " + folder +
           ";\n    location = /api/index.php { default_type application/json; alias " + folder +
           "/list.json; }\n    location = /api/index.php.minisig { default_type text/plain; alias " + folder +
           "/list.json.minisig; }\n  }";
}

} // namespace

NginxServer::NginxServer(const QString &root)
{
    if (QStandardPaths::findExecutable(QStringLiteral("nginx"), {"/usr/sbin", "/usr/bin"}).isEmpty()) {
        m_error = QStringLiteral("nginx is not installed (package nginx-light)");
        return;
    }
    // A port found free may be taken before nginx binds it: try a few.
    for (int attempt = 0; attempt < 5 && m_port == 0; ++attempt) {
        const int port = freeLocalPort();
        auto nginx = std::make_unique<NginxProcess>();
        if (port > 0 &&
            nginx->start(servingFolder(root, port), port, "master_process on;\nworker_processes 1;")) {
            m_nginx = std::move(nginx);
            m_port = port;
        } else {
            m_error = nginx->errorText();
        }
    }
}

QString NginxServer::host() const
{
    return QStringLiteral("127.0.0.1:%1").arg(m_port);
}
