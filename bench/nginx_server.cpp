#include "nginx_server.h"

#include <QFile>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

namespace
{

int freePort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

QByteArray config(const QString &prefix, const QString &root, int port)
{
    const QByteArray p = prefix.toUtf8();
    return "daemon off;\nmaster_process on;\nworker_processes 1;\nuser root;\n"
           "error_log " +
           p + "/error.log;\npid " + p +
           "/nginx.pid;\n"
           "events { worker_connections 64; }\n"
           "http {\n"
           "  access_log off;\n  sendfile on;\n  tcp_nopush on;\n  keepalive_requests 1000000;\n"
           "  client_body_temp_path " +
           p + "/body;\n  proxy_temp_path " + p +
           "/proxy;\n"
           "  fastcgi_temp_path " +
           p + "/fastcgi;\n  uwsgi_temp_path " + p +
           "/uwsgi;\n"
           "  scgi_temp_path " +
           p +
           "/scgi;\n"
           "  default_type application/octet-stream;\n"
           "  server {\n    listen 127.0.0.1:" +
           QByteArray::number(port) +
           ";\n"
           "    root " +
           root.toUtf8() +
           ";\n"
           "    location = /api/index.php { default_type application/json; alias " +
           root.toUtf8() +
           "/list.json; }\n"
           "    location = /api/index.php.minisig { default_type text/plain; alias " +
           root.toUtf8() +
           "/list.json.minisig; }\n"
           "  }\n}\n";
}

} // namespace

NginxServer::NginxServer(const QString &root) : m_root(root)
{
    if (QStandardPaths::findExecutable(QStringLiteral("nginx"), {"/usr/sbin", "/usr/bin"}).isEmpty()) {
        m_error = QStringLiteral("nginx is not installed (package nginx-light)");
        return;
    }
    // A port found free may be taken before nginx binds it: try a few.
    for (int attempt = 0; attempt < 5 && m_port == 0; ++attempt) {
        const int port = freePort();
        if (port > 0 && start(port))
            m_port = port;
    }
}

NginxServer::~NginxServer()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

QString NginxServer::host() const
{
    return QStringLiteral("127.0.0.1:%1").arg(m_port);
}

bool NginxServer::start(int port)
{
    const QString conf = m_prefix.filePath(QStringLiteral("nginx.conf"));
    QFile file(conf);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    file.write(config(m_prefix.path(), m_root, port));
    file.close();
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(QStringLiteral("nginx"),
                    {QStringLiteral("-p"), m_prefix.path(), QStringLiteral("-c"), conf});
    if (!m_process.waitForStarted(5000)) {
        m_error = m_process.errorString();
        return false;
    }
    for (int i = 0; i < 200; ++i) {
        if (m_process.state() == QProcess::NotRunning)
            break;
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port));
        if (socket.waitForConnected(100))
            return true;
        QThread::msleep(20);
    }
    m_error = QStringLiteral("nginx did not listen on port %1").arg(port);
    m_process.kill();
    m_process.waitForFinished(5000);
    return false;
}
