/*
 * Reads the curl-style proxy variables through an EnvironmentLookup for this layer's transfers,
 * and turns the same variables into Chromium proxy switches. proxyFromEnvironment checks no_proxy
 * first, then takes the scheme's own variable, falls back to all_proxy, and parses the address
 * with parseProxyAddress. Each no_proxy entry is split into host and optional port by splitEntry,
 * then compared as a network when the target is an IP address and as a domain suffix otherwise.
 * chromiumProxySwitches builds --proxy-server and --proxy-bypass-list from the same lookups,
 * credentialsForProxy finds a user for a proxy host, and proxyAuthorization builds a Basic header
 * value.
 */
#include "layers/http/proxy_rules.h"

#include "layers/http/transfer_rules.h"

#include <QHostAddress>
#include <QRegularExpression>

namespace http
{

namespace
{

// curl's default for a proxy address without a port, whatever the proxy's kind.
constexpr int defaultProxyPort = 1080;

// One entry of a no_proxy list: the host part and, beyond curl, a port (0: any).
struct NoProxyEntry {
    QString host;
    // Besides 0 for any port, splitEntry returns -1 when the text after a single colon is not a
    // number; no real port equals -1, so such an entry never matches.
    int port = 0;
};

NoProxyEntry splitEntry(const QString &entry)
{
    // Example: "[::1]:8080" gives host "::1" and port 8080, and "[::1]" gives port 0; with no
    // closing bracket the whole entry is kept as the host.
    if (entry.startsWith(QLatin1Char('['))) {
        const qsizetype close = entry.indexOf(QLatin1Char(']'));
        if (close < 0)
            return {entry, 0};
        const QString rest = entry.mid(close + 1);
        const int port = rest.startsWith(QLatin1Char(':')) ? rest.mid(1).toInt() : 0;
        return {entry.mid(1, close - 1), port};
    }
    // Two colons or more: an IPv6 address without brackets, which has no port.
    if (entry.count(QLatin1Char(':')) == 1) {
        // Example: "example.com:8443" gives {"example.com", 8443}, while "example.com:x" gives
        // port -1.
        const qsizetype colon = entry.indexOf(QLatin1Char(':'));
        bool ok = false;
        const int port = entry.mid(colon + 1).toInt(&ok);
        return {entry.left(colon), ok ? port : -1};
    }
    return {entry, 0};
}

bool addressMatches(const QHostAddress &address, const QString &entry)
{
    const qsizetype slash = entry.indexOf(QLatin1Char('/'));
    QHostAddress network;
    if (!network.setAddress(slash < 0 ? entry : entry.left(slash)))
        return false;
    if (network.protocol() != address.protocol())
        return false;
    const int width = network.protocol() == QAbstractSocket::IPv4Protocol ? 32 : 128;
    bool ok = true;
    int bits = slash < 0 ? 0 : entry.mid(slash + 1).toInt(&ok);
    // As curl: no bits, or 0, compares the whole address; more bits than the address has match
    // nothing.
    if (!ok || bits < 0 || bits > width)
        return false;
    if (bits == 0)
        bits = width;
    return address.isInSubnet(network, bits);
}

bool nameMatches(const QString &name, QString entry)
{
    // One trailing and one leading dot are dropped, so ".example.com" and "example.com" match the
    // same names.
    if (entry.endsWith(QLatin1Char('.')))
        entry.chop(1);
    if (entry.startsWith(QLatin1Char('.')))
        entry.remove(0, 1);
    if (entry.isEmpty())
        return false;
    if (name.compare(entry, Qt::CaseInsensitive) == 0)
        return true;
    // Example: "api.example.com" matches entry "example.com", because the character before the
    // suffix is a dot; "badexample.com" does not, because that character is 'd'.
    return name.size() > entry.size() && name.at(name.size() - entry.size() - 1) == QLatin1Char('.') &&
           name.endsWith(entry, Qt::CaseInsensitive);
}

const QRegularExpression &noProxySeparators()
{
    // Commas and any whitespace both separate entries; the expression is built once and shared.
    static const QRegularExpression separators(QStringLiteral("[,\\s]+"));
    return separators;
}

// An empty value counts as unset, so a later name in the list is tried.
QString firstSet(const EnvironmentLookup &environment, std::initializer_list<const char *> names)
{
    for (const char *name : names) {
        const QString value = environment(name);
        if (!value.isEmpty())
            return value;
    }
    return QString();
}

QString bracketed(const QString &host)
{
    // An IPv6 literal needs brackets before a port can follow it.
    return host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
}

// A proxy address as Chromium's --proxy-server takes it; empty when it names none.
QString chromiumServer(const QString &address)
{
    const QString trimmed = address.trimmed();
    // An address with no scheme is read as http, as in "proxy:3128".
    const QUrl url(trimmed.contains(QLatin1String("://")) ? trimmed : QLatin1String("http://") + trimmed);
    QString scheme = url.scheme().toLower();
    // Chromium gets socks5 for socks5h; any scheme outside the four known ones gives no server.
    if (scheme == QLatin1String("socks5h"))
        scheme = QStringLiteral("socks5");
    const QStringList known = {QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("socks4"),
                               QStringLiteral("socks5")};
    if (!url.isValid() || url.host().isEmpty() || !known.contains(scheme))
        return {};
    const int port = url.port(scheme == QLatin1String("https") ? 443 : defaultProxyPort);
    return QStringLiteral("%1://%2:%3").arg(scheme, bracketed(url.host())).arg(port);
}

// no_proxy's entry in Chromium's bypass syntax: a name covers the names below it too.
QStringList chromiumBypass(const QString &item)
{
    NoProxyEntry entry = splitEntry(item);
    QString host = entry.host;
    const QString port = entry.port > 0 ? QStringLiteral(":%1").arg(entry.port) : QString();
    // A network entry is passed on as it is, without the port.
    if (host.contains(QLatin1Char('/')))
        return {host}; // a network: Chromium reads it as curl does
    QHostAddress address;
    // An address literal gets no "*." form, because only names have names below them.
    if (address.setAddress(host))
        return {bracketed(host) + port};
    if (host.endsWith(QLatin1Char('.')))
        host.chop(1);
    if (host.startsWith(QLatin1Char('.')))
        host.remove(0, 1);
    if (host.isEmpty())
        return {};
    // Example: ".example.com:8443" gives "example.com:8443" and "*.example.com:8443".
    return {host + port, QStringLiteral("*.") + host + port};
}

} // namespace

std::optional<QNetworkProxy> parseProxyAddress(const QString &text)
{
    const QString trimmed = text.trimmed();
    // An address with no scheme counts as http, so "proxy:3128" gives an HTTP proxy.
    const QUrl url(trimmed.contains(QLatin1String("://")) ? trimmed : QLatin1String("http://") + trimmed);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    QNetworkProxy::ProxyType type;
    // Only http, socks5 and socks5h are accepted; an https or socks4 proxy address gives nullopt.
    if (scheme == QLatin1String("http"))
        type = QNetworkProxy::HttpProxy;
    else if (scheme == QLatin1String("socks5") || scheme == QLatin1String("socks5h"))
        type = QNetworkProxy::Socks5Proxy;
    else
        return std::nullopt;
    const int port = url.port(defaultProxyPort);
    if (port <= 0 || port > 65535)
        return std::nullopt;
    // The user name and password are percent-decoded from the URL.
    return QNetworkProxy(type, url.host(), static_cast<quint16>(port), url.userName(QUrl::FullyDecoded),
                         url.password(QUrl::FullyDecoded));
}

bool noProxyMatches(const QString &host, int port, const QString &noProxy)
{
    // A lone "*" bypasses the proxy for every host.
    if (noProxy.trimmed() == QLatin1String("*"))
        return true;
    QString name = host;
    // A bracketed IPv6 host is unwrapped and a trailing dot dropped, so it compares like the
    // entries.
    if (name.startsWith(QLatin1Char('[')) && name.endsWith(QLatin1Char(']')))
        name = name.mid(1, name.size() - 2);
    if (name.endsWith(QLatin1Char('.')))
        name.chop(1);
    if (name.isEmpty())
        return false;
    QHostAddress address;
    // Whether the host parses as an address decides, once for all entries, between subnet and name
    // comparison.
    const bool isAddress = address.setAddress(name);

    for (const QString &item : noProxy.split(noProxySeparators(), Qt::SkipEmptyParts)) {
        const NoProxyEntry entry = splitEntry(item);
        // An entry with a port applies only to that port; one with port -1 is always skipped here.
        if (entry.port != 0 && entry.port != port)
            continue;
        if (isAddress ? addressMatches(address, entry.host) : nameMatches(name, entry.host))
            return true;
    }
    return false;
}

std::optional<QNetworkProxy> proxyFromEnvironment(const QUrl &url, const EnvironmentLookup &environment)
{
    // no_proxy wins before any proxy variable is looked at.
    if (noProxyMatches(url.host(), portOf(url), firstSet(environment, {"no_proxy", "NO_PROXY"})))
        return QNetworkProxy(QNetworkProxy::NoProxy);
    const QString scheme = url.scheme().toLower();
    // Only the lowercase http_proxy is read for http, while https reads both cases; any other
    // scheme goes straight to all_proxy.
    QString address = scheme == QLatin1String("http") ? firstSet(environment, {"http_proxy"})
                      : scheme == QLatin1String("https")
                          ? firstSet(environment, {"https_proxy", "HTTPS_PROXY"})
                          : QString();
    // all_proxy is used only when the scheme's own variable is empty.
    if (address.isEmpty())
        address = firstSet(environment, {"all_proxy", "ALL_PROXY"});
    if (address.isEmpty())
        return QNetworkProxy(QNetworkProxy::NoProxy);
    return parseProxyAddress(address);
}

QList<std::pair<QString, QString>> chromiumProxySwitches(const EnvironmentLookup &environment)
{
    const QString noProxy = firstSet(environment, {"no_proxy", "NO_PROXY"});
    // When no_proxy is "*", no switch is produced at all.
    if (noProxy.trimmed() == QLatin1String("*"))
        return {};
    const QString all = firstSet(environment, {"all_proxy", "ALL_PROXY"});
    QString http = firstSet(environment, {"http_proxy"});
    QString https = firstSet(environment, {"https_proxy", "HTTPS_PROXY"});
    QStringList servers;
    // Each scheme falls back to all_proxy on its own, so https can use all_proxy while http has
    // its own address.
    for (const auto &[scheme, address] : {std::pair{"http", http.isEmpty() ? all : http},
                                          std::pair{"https", https.isEmpty() ? all : https}}) {
        const QString server = chromiumServer(address);
        if (!server.isEmpty())
            servers << QLatin1String(scheme) + QLatin1Char('=') + server;
    }
    // Without any usable server, no bypass list is sent either.
    if (servers.isEmpty())
        return {};
    // The bypass list always begins with "<-loopback>", then holds each no_proxy entry's forms in
    // order.
    QStringList bypass = {QStringLiteral("<-loopback>")};
    for (const QString &item : noProxy.split(noProxySeparators(), Qt::SkipEmptyParts))
        bypass << chromiumBypass(item);
    return {{QStringLiteral("--proxy-server"), servers.join(QLatin1Char(';'))},
            {QStringLiteral("--proxy-bypass-list"), bypass.join(QLatin1Char(';'))}};
}

std::optional<std::pair<QString, QString>> credentialsForProxy(const QString &host, int port,
                                                               const EnvironmentLookup &environment)
{
    // The variables are tried in this order. The first one whose host matches case-insensitively
    // and which has a user wins; a port of 0 or less matches any proxy port.
    for (const char *name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
        const std::optional<QNetworkProxy> proxy = parseProxyAddress(environment(name));
        if (proxy && !proxy->user().isEmpty() && proxy->hostName().compare(host, Qt::CaseInsensitive) == 0 &&
            (port <= 0 || proxy->port() == port))
            return std::pair{proxy->user(), proxy->password()};
    }
    return std::nullopt;
}

QByteArray proxyAuthorization(const QNetworkProxy &proxy)
{
    if (proxy.user().isEmpty())
        return {};
    // Example: user "u" and password "p" join as "u:p", which gives "Basic dTpw"; an empty user
    // gives no header.
    return "Basic " + (proxy.user() + QLatin1Char(':') + proxy.password()).toUtf8().toBase64();
}

} // namespace http
