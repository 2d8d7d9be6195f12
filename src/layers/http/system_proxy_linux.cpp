#include "layers/http/system_proxy.h"

#include "layers/http/proxy_rules.h"

#include <QStringList>
#include <QtGlobal>

namespace http::system_proxy
{

namespace
{

QString environmentVariable(const char *name)
{
    return qEnvironmentVariable(name);
}

} // namespace

std::optional<QNetworkProxy> forUrl(const QUrl &url)
{
    // Read for every request, so never stale; chosen again only when the variables or the server
    // changed, since a run of many small files asks for the same server each time.
    struct Choice {
        QStringList key;
        std::optional<QNetworkProxy> proxy;
    };
    static thread_local Choice last;
    QStringList key = {url.scheme(), url.host(), QString::number(url.port())};
    for (const char *name :
         {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"})
        key << environmentVariable(name);
    if (key != last.key)
        last = {key, proxyFromEnvironment(url, environmentVariable)};
    return last.proxy;
}

QList<std::pair<QString, QString>> browserSwitches()
{
    return chromiumProxySwitches(environmentVariable);
}

std::optional<std::pair<QString, QString>> credentialsFor(const QString &host, int port)
{
    return credentialsForProxy(host, port, environmentVariable);
}

} // namespace http::system_proxy
