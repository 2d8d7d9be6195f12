/*
 * Writes a tinyproxy configuration and a hosts file into a temporary folder of its own, then
 * starts tinyproxy in the foreground through LocalPeer on a loopback port. With host names, it
 * runs under unshare in a private mount namespace, where the hosts file is bind-mounted over
 * /etc/hosts for that process alone. On any failure m_port stays 0 and m_error says why.
 */
#include "support/tiny_proxy.h"

#include <QFile>

namespace
{

bool writeWhole(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

} // namespace

TinyProxy::TinyProxy(const QStringList &hostNames, const QString &user, const QString &password,
                     Logging logging)
{
    const int port = freeLocalPort();
    const QString hosts = m_folder.filePath(QStringLiteral("hosts"));
    const QString configuration = m_folder.filePath(QStringLiteral("tinyproxy.conf"));
    QByteArray settings =
        "Port " + QByteArray::number(port) + "\nListen 127.0.0.1\nTimeout 600\nMaxClients 200\nLogLevel " +
        (logging == Logging::Requests ? "Info" : "Warning") + "\nLogFile \"" +
        m_folder.filePath(QStringLiteral("tinyproxy.log")).toUtf8() + "\"\nDisableViaHeader Yes\n";
    if (!user.isEmpty())
        settings += "BasicAuth " + user.toUtf8() + ' ' + password.toUtf8() + '\n';
    // The hosts file is written even without host names, and then goes unused.
    if (!writeWhole(configuration, settings) ||
        !writeWhole(hosts,
                    ("127.0.0.1 localhost\n127.0.0.1 " + hostNames.join(QLatin1Char(' ')) + "\n").toUtf8())) {
        m_error = QStringLiteral("cannot write tinyproxy's configuration");
        return;
    }
    // In the sh -c script, "$0" and "$1" are the hosts and configuration paths that follow it; -d
    // keeps tinyproxy in the foreground, so the peer holds its process.
    const bool started =
        hostNames.isEmpty()
            ? m_peer.start(QStringLiteral("tinyproxy"),
                           {QStringLiteral("-d"), QStringLiteral("-c"), configuration}, port)
            : m_peer.start(QStringLiteral("unshare"),
                           {QStringLiteral("--mount"), QStringLiteral("--propagation"),
                            QStringLiteral("private"), QStringLiteral("sh"), QStringLiteral("-c"),
                            QStringLiteral("mount --bind \"$0\" /etc/hosts && exec tinyproxy -d -c \"$1\""),
                            hosts, configuration},
                           port);
    if (started)
        m_port = port;
    else
        m_error = m_peer.errorText();
}

QString TinyProxy::address(const QString &user, const QString &password) const
{
    const QString credentials =
        user.isEmpty() ? QString() : user + QLatin1Char(':') + password + QLatin1Char('@');
    return QStringLiteral("http://") + credentials + QStringLiteral("127.0.0.1:%1").arg(m_port);
}

QString TinyProxy::log() const
{
    QFile file(m_folder.filePath(QStringLiteral("tinyproxy.log")));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}
