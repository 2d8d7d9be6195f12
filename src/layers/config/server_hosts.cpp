/*
 * Resolves each server's host from the environment, the deployment file and the build, and turns a
 * host into a base address. host reads the deployment file again on every call and logs its
 * problems each time, so a changed file is seen without a restart. readDeploymentText and
 * chooseHost only work on their arguments; the file and the environment are read by
 * deploymentHost, serversFilePath and host.
 */
#include "layers/config/server_hosts.h"

#include "layers/config/servers_file.h"

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QUrl>
#include <QtGlobal>

// The build's hosts (cmake -DQUORVEL_MANIFEST_HOST=... and the three others).
#if !defined(QUORVEL_MANIFEST_HOST) || !defined(QUORVEL_UPDATE_LIST_HOST) ||                                 \
    !defined(QUORVEL_UPDATE_FILE_HOST) || !defined(QUORVEL_COMPONENT_HOST)
#error "the build names the four server hosts"
#endif

namespace server_hosts
{

namespace
{

Q_LOGGING_CATEGORY(lcConfig, "quorvel.config")

// A deployment file holds four short lines and comments; anything longer is not one.
constexpr qint64 maxServersFileBytes = 64 * 1024;

// Every server, giving the list of names readDeploymentText accepts.
constexpr Server servers[] = {Server::LaunchManifest, Server::UpdateList, Server::UpdateFile,
                              Server::Component};

// Logs the rejected host and returns the empty address that baseUrl yields for it.
QString refused(const QString &host)
{
    qCWarning(lcConfig) << "server host refused (expected [http:// or https://]name[:port]):" << host;
    return {};
}

QString deploymentHost(Server server)
{
    const QString path = serversFilePath();
    if (path.isEmpty())
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        // A missing file is the normal case and stays silent; only one that exists but cannot be
        // opened is logged.
        if (file.exists())
            qCWarning(lcConfig).noquote() << "cannot read" << path << "-" << file.errorString();
        return {};
    }
    // At most maxServersFileBytes are read; a longer file is cut there, not rejected.
    const DeploymentSettings settings = readDeploymentText(file.read(maxServersFileBytes));
    for (const QString &problem : settings.problems)
        qCWarning(lcConfig).noquote() << path + QStringLiteral(", ") + problem;
    // Empty when the file does not name this server, which chooseHost treats as absent.
    return settings.hosts.value(variableName(server));
}

} // namespace

QString variableName(Server server)
{
    switch (server) {
    case Server::LaunchManifest:
        return QStringLiteral("PAVLUNE_MANIFEST_HOST");
    case Server::UpdateList:
        return QStringLiteral("UPDATE_LIST_HOST");
    case Server::UpdateFile:
        return QStringLiteral("UPDATE_FILE_HOST");
    case Server::Component:
        return QStringLiteral("PAVLUNE_COMPONENT_HOST");
    }
    return {};
}

QString builtInHost(Server server)
{
    switch (server) {
    case Server::LaunchManifest:
        return QString::fromUtf8(QUORVEL_MANIFEST_HOST);
    case Server::UpdateList:
        return QString::fromUtf8(QUORVEL_UPDATE_LIST_HOST);
    case Server::UpdateFile:
        return QString::fromUtf8(QUORVEL_UPDATE_FILE_HOST);
    case Server::Component:
        return QString::fromUtf8(QUORVEL_COMPONENT_HOST);
    }
    return {};
}

QString chooseHost(const QString &environmentValue, const QString &deploymentValue, const QString &builtIn)
{
    // Blank means empty after trimming: an environment value of "  " falls through to the file.
    // The built-in value is returned as given, untrimmed.
    if (!environmentValue.trimmed().isEmpty())
        return environmentValue.trimmed();
    if (!deploymentValue.trimmed().isEmpty())
        return deploymentValue.trimmed();
    return builtIn;
}

DeploymentSettings readDeploymentText(const QByteArray &text)
{
    DeploymentSettings settings;
    QStringList known;
    for (const Server server : servers)
        known << variableName(server);
    QString whole = QString::fromUtf8(text);
    // Windows' Notepad starts a file it saves as UTF-8 with a byte order mark.
    if (whole.startsWith(QChar(0xFEFF)))
        whole.remove(0, 1);
    // Splitting on '\n' alone leaves the '\r' of Windows line ends, which trimmed() then removes.
    const QStringList lines = whole.split(u'\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString line = lines.at(i).trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        const qsizetype equals = line.indexOf(u'=');
        const QString name = line.left(equals).trimmed();
        // An '=' at the start gives an empty name, which no server has, so "=host" is reported
        // too. Line numbers count from 1, blank and comment lines included.
        if (equals < 0 || !known.contains(name)) {
            settings.problems << QStringLiteral("line %1 ignored, not NAME=HOST with NAME one of %2: %3")
                                     .arg(i + 1)
                                     .arg(known.join(QStringLiteral(", ")), line);
            continue;
        }
        QString value = line.sliced(equals + 1).trimmed();
        if (value.size() >= 2 && value.startsWith(u'"') && value.endsWith(u'"'))
            value = value.sliced(1, value.size() - 2).trimmed();
        // A name given twice keeps the later line's value; an empty value is stored and later
        // treated as blank.
        settings.hosts.insert(name, value);
    }
    return settings;
}

QString serversFilePath()
{
    const QString named = qEnvironmentVariable("QUORVEL_SERVERS_FILE");
    // A named path is returned even when no file exists there, and no other place is tried.
    if (!named.isEmpty())
        return named;
    for (const QString &place : serversFilePlaces()) {
        if (QFileInfo::exists(place))
            return place;
    }
    return {};
}

QString host(Server server)
{
    return chooseHost(qEnvironmentVariable(variableName(server).toLatin1().constData()),
                      deploymentHost(server), builtInHost(server));
}

QString launchManifestHost()
{
    return host(Server::LaunchManifest);
}
QString componentHost()
{
    return host(Server::Component);
}
QString updateListHost()
{
    return host(Server::UpdateList);
}
QString updateFileHost()
{
    return host(Server::UpdateFile);
}

QString baseUrl(const QString &host)
{
    QString scheme = QStringLiteral("http");
    QString authority = host.trimmed();
    const qsizetype separator = authority.indexOf(QLatin1String("://"));
    if (separator >= 0) {
        scheme = authority.left(separator).toLower();
        authority.remove(0, separator + 3);
    }
    if (authority.endsWith(QLatin1Char('/')))
        authority.chop(1);
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return refused(host);
    // QUrl would read these as parts of an address other than its host and port.
    for (const QChar c : {u'/', u'?', u'#', u'@', u'\\', u' '}) {
        if (authority.contains(c))
            return refused(host);
    }
    // "name:" is refused here rather than left to QUrl.
    if (authority.isEmpty() || authority.endsWith(QLatin1Char(':')))
        return refused(host);

    QUrl url;
    url.setScheme(scheme);
    url.setAuthority(authority, QUrl::StrictMode);
    // Port 0 is refused; a port QUrl cannot accept fails isValid.
    if (!url.isValid() || url.host().isEmpty() || url.port() == 0)
        return refused(host);
    return url.toString(QUrl::FullyEncoded);
}

namespace
{
const QString documentPath = QStringLiteral("/api/index.php?s=Update&a=index_json");
} // namespace

QString launchManifestUrl()
{
    return baseUrl(launchManifestHost()) + documentPath;
}

// The host comes from the caller rather than updateListHost, so the list can be fetched from
// whichever host is passed in.
QString updateListUrl(const QString &listHost)
{
    return baseUrl(listHost) + documentPath;
}

} // namespace server_hosts
