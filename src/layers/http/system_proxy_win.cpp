#include "layers/http/system_proxy.h"

#include <QNetworkProxyFactory>
#include <QNetworkProxyQuery>

namespace http::system_proxy
{

std::optional<QNetworkProxy> forUrl(const QUrl &url)
{
    // Qt asks WinHTTP: the user's settings, the automatic configuration script and WPAD.
    const QList<QNetworkProxy> proxies = QNetworkProxyFactory::systemProxyForQuery(QNetworkProxyQuery(url));
    const QNetworkProxy proxy = proxies.isEmpty() ? QNetworkProxy(QNetworkProxy::NoProxy) : proxies.first();
    switch (proxy.type()) {
    case QNetworkProxy::NoProxy:
    case QNetworkProxy::DefaultProxy:
        return QNetworkProxy(QNetworkProxy::NoProxy);
    case QNetworkProxy::HttpProxy:
    case QNetworkProxy::HttpCachingProxy:
        return QNetworkProxy(QNetworkProxy::HttpProxy, proxy.hostName(), proxy.port(), proxy.user(),
                             proxy.password());
    case QNetworkProxy::Socks5Proxy:
        return proxy;
    default:
        return std::nullopt;
    }
}

QList<std::pair<QString, QString>> browserSwitches()
{
    // Qt WebEngine then takes Chromium's own reading of the system's settings, PAC included.
    QNetworkProxyFactory::setUseSystemConfiguration(true);
    return {};
}

std::optional<std::pair<QString, QString>> credentialsFor(const QString &, int)
{
    // Windows keeps a proxy's credentials itself and hands them to Chromium.
    return std::nullopt;
}

} // namespace http::system_proxy
