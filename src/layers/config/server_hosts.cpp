#include "layers/config/server_hosts.h"

#include <QLoggingCategory>
#include <QUrl>
#include <QtGlobal>

namespace server_hosts
{

namespace
{

Q_LOGGING_CATEGORY(lcConfig, "quorvel.config")

QString hostFromEnvironment(const char *variable, const char *fallback)
{
    const QString value = qEnvironmentVariable(variable).trimmed();
    return value.isEmpty() ? QString::fromLatin1(fallback) : value;
}

QString refused(const QString &host)
{
    qCWarning(lcConfig) << "server host refused (expected [http:// or https://]name[:port]):" << host;
    return {};
}

} // namespace

QString launchManifestHost()
{
    return hostFromEnvironment("PAVLUNE_MANIFEST_HOST", "127.0.0.1:18080");
}
QString componentHost()
{
    return hostFromEnvironment("PAVLUNE_COMPONENT_HOST", "127.0.0.1:18083");
}
QString updateListHost()
{
    return hostFromEnvironment("UPDATE_LIST_HOST", "127.0.0.1:18081");
}
QString updateFileHost()
{
    return hostFromEnvironment("UPDATE_FILE_HOST", "127.0.0.1:18082");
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
    if (authority.isEmpty() || authority.endsWith(QLatin1Char(':')))
        return refused(host);

    QUrl url;
    url.setScheme(scheme);
    url.setAuthority(authority, QUrl::StrictMode);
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

QString updateListUrl(const QString &listHost)
{
    return baseUrl(listHost) + documentPath;
}

} // namespace server_hosts
