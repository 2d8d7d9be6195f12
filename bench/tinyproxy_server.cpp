/*
 * Runs tinyproxy as a child process on a port taken from a throwaway listener, keeping its
 * configuration and log in a temporary folder. The constructor sets m_port only once that port
 * accepts a connection, otherwise m_error. The destructor stops the child.
 */
#include "tinyproxy_server.h"

#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

TinyproxyServer::TinyproxyServer()
{
    int port = 0;
    {
        // The probe server closes at the end of the block, freeing its port for tinyproxy. If
        // listen fails, port stays 0.
        QTcpServer probe;
        if (probe.listen(QHostAddress::LocalHost, 0))
            port = probe.serverPort();
    }
    QFile configuration(m_folder.filePath(QStringLiteral("tinyproxy.conf")));
    if (!configuration.open(QIODevice::WriteOnly)) {
        m_error = QStringLiteral("cannot write the configuration");
        return;
    }
    // Logging kept to warnings: a line per request would measure the log, not the proxy.
    configuration.write("Port " + QByteArray::number(port) +
                        "\nListen 127.0.0.1\nTimeout 600\nMaxClients 100\nLogLevel Warning\n"
                        "DisableViaHeader Yes\nLogFile \"" +
                        m_folder.filePath(QStringLiteral("tinyproxy.log")).toUtf8() + "\"\n");
    configuration.close();
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    // -d keeps tinyproxy in the foreground, so the QProcess stays its handle for the liveness
    // check and for terminate.
    m_process.start(QStringLiteral("tinyproxy"),
                    {QStringLiteral("-d"), QStringLiteral("-c"), configuration.fileName()});
    if (!m_process.waitForStarted()) {
        m_error = QStringLiteral("tinyproxy did not start");
        return;
    }
    // Up to 100 attempts, each a 200 ms connect plus a 100 ms pause, so about 30 s at most. The
    // loop stops early if tinyproxy exits, and its merged output then goes into m_error.
    for (int attempt = 0; attempt < 100 && m_process.state() == QProcess::Running; ++attempt) {
        QTcpSocket probe;
        probe.connectToHost(QStringLiteral("127.0.0.1"), static_cast<quint16>(port));
        if (probe.waitForConnected(200)) {
            m_port = port;
            return;
        }
        QThread::msleep(100);
    }
    m_error = QStringLiteral("tinyproxy did not listen: ") + QString::fromLocal8Bit(m_process.readAll());
}

TinyproxyServer::~TinyproxyServer()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(10000))
            m_process.kill();
    }
}

QString TinyproxyServer::address() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port);
}
