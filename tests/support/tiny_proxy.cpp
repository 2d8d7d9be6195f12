#include "support/tiny_proxy.h"

#include "support/test_files.h"
#include "support/wait_until.h"

#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>

using namespace std::chrono_literals;

namespace
{

int freePort()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

} // namespace

TinyProxy::TinyProxy(const QStringList &hostNames, const QString &user, const QString &password)
{
    const int port = freePort();
    const QString hosts = m_folder.filePath(QStringLiteral("hosts"));
    const QString configuration = m_folder.filePath(QStringLiteral("tinyproxy.conf"));
    writeFile(hosts, ("127.0.0.1 localhost\n127.0.0.1 " + hostNames.join(QLatin1Char(' ')) + "\n").toUtf8());
    QByteArray settings = "Port " + QByteArray::number(port) +
                          "\nListen 127.0.0.1\nTimeout 600\nMaxClients 200\nLogLevel Info\nLogFile \"" +
                          m_folder.filePath(QStringLiteral("tinyproxy.log")).toUtf8() +
                          "\"\nDisableViaHeader Yes\n";
    if (!user.isEmpty())
        settings += "BasicAuth " + user.toUtf8() + ' ' + password.toUtf8() + '\n';
    writeFile(configuration, settings);

    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.start(QStringLiteral("unshare"),
                    {QStringLiteral("--mount"), QStringLiteral("--propagation"), QStringLiteral("private"),
                     QStringLiteral("sh"), QStringLiteral("-c"),
                     QStringLiteral("mount --bind \"$0\" /etc/hosts && exec tinyproxy -d -c \"$1\""), hosts,
                     configuration});
    const bool listening =
        m_process.waitForStarted() &&
        waitUntil(
            [&] {
                if (m_process.state() == QProcess::NotRunning)
                    return true;
                QTcpSocket probe;
                probe.connectToHost(QStringLiteral("127.0.0.1"), static_cast<quint16>(port));
                return probe.waitForConnected(200);
            },
            20s);
    if (listening && m_process.state() == QProcess::Running)
        m_port = port;
    else
        m_error = QStringLiteral("tinyproxy did not start: ") + QString::fromLocal8Bit(m_process.readAll());
}

TinyProxy::~TinyProxy()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(10000))
            m_process.kill();
    }
}

QString TinyProxy::address(const QString &user, const QString &password) const
{
    const QString credentials =
        user.isEmpty() ? QString() : user + QLatin1Char(':') + password + QLatin1Char('@');
    return QStringLiteral("http://") + credentials + QStringLiteral("127.0.0.1:%1").arg(m_port);
}

QString TinyProxy::log() const
{
    return QString::fromUtf8(readFile(m_folder.filePath(QStringLiteral("tinyproxy.log"))));
}
