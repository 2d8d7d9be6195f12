#pragma once

#include <QList>
#include <QNetworkProxy>
#include <QString>
#include <QUrl>
#include <optional>
#include <utility>

// The proxy the system names for an address: on Linux the *_proxy and no_proxy variables, read
// as curl reads them (proxy_rules.h); on Windows the system's proxy settings, automatic
// configuration (PAC) included. QNetworkProxy::NoProxy for a direct connection; nullopt when the
// proxy named cannot be used.
namespace http::system_proxy
{

std::optional<QNetworkProxy> forUrl(const QUrl &url);

// Readies the browser runtime's page loads for the same proxy, before the runtime starts: the
// switches it is to be started with (on Linux, chromiumProxySwitches() of the environment; on
// Windows none, and Qt WebEngine is told to follow the system's settings itself).
QList<std::pair<QString, QString>> browserSwitches();

// The credentials the system gives for the proxy at host:port, for the page's proxy when it asks.
std::optional<std::pair<QString, QString>> credentialsFor(const QString &host, int port);

} // namespace http::system_proxy
