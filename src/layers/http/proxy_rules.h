#pragma once

#include <QByteArray>
#include <QList>
#include <QNetworkProxy>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>
#include <utility>

// Which proxy a transfer goes through, read from the environment as curl reads it. Plain rules:
// the environment comes in as a lookup, nothing here opens a connection.
namespace http
{

// The value of an environment variable; empty when unset.
using EnvironmentLookup = std::function<QString(const char *name)>;

// A proxy address as curl takes it: "host", "host:port", or either after "http://" or
// "socks5://" / "socks5h://", with "user:password@" (percent-encoded) before the host and
// anything after the port ignored. The port defaults to 1080, as curl's does. nullopt for what
// cannot be used: another scheme (https://, socks4://), no host, a bad port.
std::optional<QNetworkProxy> parseProxyAddress(const QString &text);

// True when no_proxy lists host, read as curl reads it: "*" alone matches every host; entries are
// separated by commas or blanks; a name matches itself and every name below it ("example.com"
// and ".example.com" both match "example.com" and "www.example.com", never "myexample.com"),
// without regard to case or a trailing dot; an IPv4 or IPv6 address matches itself, or its
// network when given as "address/bits". Beyond curl, an entry may end in ":port"
// ("example.com:8080", "[::1]:8080") and then matches that port only.
bool noProxyMatches(const QString &host, int port, const QString &noProxy);

// The proxy curl would use for url: none when no_proxy (or NO_PROXY) lists its host; otherwise
// http_proxy for http (only in lower case: curl ignores HTTP_PROXY, which a web server's CGI
// sets from a request's "Proxy:" header), https_proxy or HTTPS_PROXY for https, then all_proxy or
// ALL_PROXY. An empty variable counts as unset. QNetworkProxy::NoProxy for a direct connection;
// nullopt when the proxy named cannot be used (the transfer then fails, never going direct).
std::optional<QNetworkProxy> proxyFromEnvironment(const QUrl &url, const EnvironmentLookup &environment);

// The same choice for Chromium's network stack (the shell's page loads): --proxy-server with
// the http and https proxies, and --proxy-bypass-list with no_proxy's entries (and loopback
// addresses taken out of Chromium's own exceptions, so that they go through the proxy as with
// curl unless listed). No switch when no proxy is named or no_proxy is "*". Credentials never go
// on a command line: the page's proxy asks for them, and the shell answers with
// credentialsForProxy().
QList<std::pair<QString, QString>> chromiumProxySwitches(const EnvironmentLookup &environment);

// The user and password that the environment's proxy addresses give for the proxy at host and
// port; nullopt when none names that proxy with a user.
std::optional<std::pair<QString, QString>> credentialsForProxy(const QString &host, int port,
                                                               const EnvironmentLookup &environment);

// The Proxy-Authorization value for proxy's user and password ("Basic ..."); empty without a
// user.
QByteArray proxyAuthorization(const QNetworkProxy &proxy);

} // namespace http
