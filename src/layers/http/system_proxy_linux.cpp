#include "layers/http/system_proxy.h"

#include "layers/http/proxy_rules.h"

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
    // Read at every connection: cheap beside opening one, and never stale.
    return proxyFromEnvironment(url, environmentVariable);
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
