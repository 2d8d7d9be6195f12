#include "layers/http/proxy_rules.h"
#include "layers/http/transfer_rules.h"

#include <QMap>
#include <gtest/gtest.h>

namespace
{

http::EnvironmentLookup environmentOf(const QMap<QString, QString> &variables)
{
    return [variables](const char *name) { return variables.value(QString::fromLatin1(name)); };
}

QString describe(const std::optional<QNetworkProxy> &proxy)
{
    if (!proxy)
        return QStringLiteral("unusable");
    switch (proxy->type()) {
    case QNetworkProxy::NoProxy:
        return QStringLiteral("direct");
    case QNetworkProxy::HttpProxy:
        return QStringLiteral("http %1:%2 %3:%4")
            .arg(proxy->hostName())
            .arg(proxy->port())
            .arg(proxy->user(), proxy->password());
    case QNetworkProxy::Socks5Proxy:
        return QStringLiteral("socks5 %1:%2").arg(proxy->hostName()).arg(proxy->port());
    default:
        return QStringLiteral("other");
    }
}

} // namespace

TEST(ProxyRules, NoProxyAsCurlReadsIt)
{
    struct Case {
        const char *host;
        int port;
        const char *noProxy;
        bool matches;
    };
    const Case cases[] = {
        {"example.com", 80, "", false},
        {"example.com", 80, "*", true},
        {"example.com", 80, " * ", true},
        {"example.com", 80, "other.org,*", false}, // "*" only alone
        {"example.com", 80, "example.com", true},
        {"EXAMPLE.com.", 80, "example.COM", true},
        {"www.example.com", 80, "example.com", true},
        {"www.example.com", 80, ".example.com", true},
        {"example.com", 80, ".example.com", true},
        {"myexample.com", 80, "example.com", false},
        {"example.com.org", 80, "example.com", false},
        {"example.com", 80, "www.example.com", false},
        {"b.example.com", 80, "a.org  b.example.com", true}, // blanks separate too
        {"b.example.com", 80, "a.org,, ,example.com.", true},
        {"10.1.2.3", 80, "10.1.2.3", true},
        {"10.1.2.3", 80, "10.1.2.4", false},
        {"10.1.2.3", 80, "10.0.0.0/8", true},
        {"11.1.2.3", 80, "10.0.0.0/8", false},
        {"10.1.2.3", 80, "10.1.2.0/0", false}, // no bits: the whole address, as curl
        {"10.1.2.3", 80, "1.2.3", false},      // names never match addresses
        {"::1", 80, "::1", true},
        {"[::1]", 80, "::1", true},
        {"::1", 80, "[::1]", true},
        {"fd00::5", 80, "fd00::/8", true},
        {"fe80::5", 80, "fd00::/8", false},
        {"::1", 80, "127.0.0.1", false},
        {"example.com", 8080, "example.com:8080", true},
        {"example.com", 80, "example.com:8080", false},
        {"10.1.2.3", 8080, "10.1.2.3:8080", true},
        {"::1", 8080, "[::1]:8080", true},
        {"::1", 80, "[::1]:8080", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(http::noProxyMatches(QString::fromUtf8(c.host), c.port, QString::fromUtf8(c.noProxy)),
                  c.matches)
            << c.host << ":" << c.port << " in \"" << c.noProxy << "\"";
}

TEST(ProxyRules, ProxyFromTheEnvironment)
{
    struct Case {
        const char *url;
        QMap<QString, QString> environment;
        const char *expected;
    };
    const Case cases[] = {
        {"http://files.shop/a", {}, "direct"},
        {"http://files.shop/a", {{"http_proxy", "proxy.shop:3128"}}, "http proxy.shop:3128 :"},
        {"http://files.shop/a", {{"http_proxy", "http://proxy.shop"}}, "http proxy.shop:1080 :"},
        // HTTP_PROXY is what a web server's CGI makes of a request header: curl never reads it.
        {"http://files.shop/a", {{"HTTP_PROXY", "proxy.shop:3128"}}, "direct"},
        {"https://files.shop/a", {{"http_proxy", "proxy.shop:3128"}}, "direct"},
        {"https://files.shop/a", {{"HTTPS_PROXY", "proxy.shop:3128"}}, "http proxy.shop:3128 :"},
        {"https://files.shop/a",
         {{"https_proxy", "lower.shop:1"}, {"HTTPS_PROXY", "upper.shop:2"}},
         "http lower.shop:1 :"},
        {"https://files.shop/a",
         {{"https_proxy", ""}, {"HTTPS_PROXY", "upper.shop:2"}},
         "http upper.shop:2 :"},
        {"http://files.shop/a", {{"ALL_PROXY", "all.shop:8"}}, "http all.shop:8 :"},
        {"http://files.shop/a",
         {{"all_proxy", "all.shop:8"}, {"http_proxy", "http.shop:9"}},
         "http http.shop:9 :"},
        {"http://files.shop/a",
         {{"http_proxy", "http://shop%40till:p%3Ass@proxy.shop:3128/"}},
         "http proxy.shop:3128 shop@till:p:ss"},
        {"http://files.shop/a", {{"http_proxy", "socks5h://proxy.shop:1081"}}, "socks5 proxy.shop:1081"},
        {"http://files.shop/a", {{"http_proxy", "https://proxy.shop:443"}}, "unusable"},
        {"http://files.shop/a", {{"http_proxy", "socks4://proxy.shop:1080"}}, "unusable"},
        {"http://files.shop/a", {{"http_proxy", "proxy.shop:99999"}}, "unusable"},
        {"http://files.shop/a", {{"http_proxy", "proxy.shop:3128"}, {"no_proxy", "shop"}}, "direct"},
        {"http://files.shop/a", {{"http_proxy", "proxy.shop:3128"}, {"NO_PROXY", "files.shop"}}, "direct"},
        {"http://files.shop:8080/a",
         {{"http_proxy", "proxy.shop:3128"}, {"no_proxy", "files.shop:80"}},
         "http proxy.shop:3128 :"},
        {"http://files.shop/a", {{"http_proxy", "proxy.shop:3128"}, {"no_proxy", "files.shop:80"}}, "direct"},
        {"https://files.shop/a",
         {{"https_proxy", "proxy.shop:3128"}, {"no_proxy", "files.shop:443"}},
         "direct"},
    };
    for (const Case &c : cases) {
        const QUrl url(QString::fromUtf8(c.url));
        EXPECT_EQ(describe(http::proxyFromEnvironment(url, environmentOf(c.environment))).toStdString(),
                  c.expected)
            << c.url << " " << QStringList(c.environment.keys()).join(QLatin1Char(',')).toStdString();
    }
}

TEST(ProxyRules, CredentialsGoOnlyToTheProxy)
{
    EXPECT_EQ(
        http::proxyAuthorization(*http::parseProxyAddress(QStringLiteral("http://shop:s3cret@proxy:3128"))),
        "Basic c2hvcDpzM2NyZXQ=");
    EXPECT_EQ(http::proxyAuthorization(*http::parseProxyAddress(QStringLiteral("proxy:3128"))), QByteArray());

    const auto environment = environmentOf({{"http_proxy", "http://shop:s3cret@proxy.shop:3128"}});
    const auto credentials = http::credentialsForProxy(QStringLiteral("proxy.shop"), 3128, environment);
    ASSERT_TRUE(credentials);
    EXPECT_EQ(credentials->first, QStringLiteral("shop"));
    EXPECT_EQ(credentials->second, QStringLiteral("s3cret"));
    EXPECT_FALSE(http::credentialsForProxy(QStringLiteral("other.shop"), 3128, environment));
    EXPECT_FALSE(http::credentialsForProxy(QStringLiteral("proxy.shop"), 8080, environment));

    // A proxy request in absolute form carries them; the server's own request never does.
    const QUrl url(QStringLiteral("http://files.shop:8082/static/a%20b.txt?x=1"));
    const QByteArray viaProxy = http::requestHead(url, {}, {}, {true, "Basic c2hvcDpzM2NyZXQ="});
    EXPECT_TRUE(viaProxy.startsWith("GET http://files.shop:8082/static/a%20b.txt?x=1 HTTP/1.1\r\n"))
        << viaProxy.constData();
    EXPECT_TRUE(viaProxy.contains("\r\nHost: files.shop:8082\r\n"));
    EXPECT_TRUE(viaProxy.contains("\r\nProxy-Authorization: Basic c2hvcDpzM2NyZXQ=\r\n"));
    const QByteArray direct = http::requestHead(url, {}, {});
    EXPECT_TRUE(direct.startsWith("GET /static/a%20b.txt?x=1 HTTP/1.1\r\n"));
    EXPECT_FALSE(direct.contains("Proxy-Authorization"));
}

TEST(ProxyRules, TheSameProxiesForThePage)
{
    struct Case {
        QMap<QString, QString> environment;
        const char *server;
        const char *bypass;
    };
    const Case cases[] = {
        {{}, "", ""},
        {{{"http_proxy", "proxy.shop:3128"}, {"no_proxy", "*"}}, "", ""},
        {{{"http_proxy", "http://shop:s3cret@proxy.shop:3128"}},
         "http=http://proxy.shop:3128",
         "<-loopback>"},
        {{{"all_proxy", "socks5h://[fd00::1]:1081"}, {"https_proxy", "https://tls.shop"}},
         "http=socks5://[fd00::1]:1081;https=https://tls.shop:443",
         "<-loopback>"},
        {{{"HTTPS_PROXY", "proxy.shop:3128"}, {"NO_PROXY", ".shop.lan, 10.0.0.0/8 ::1 files.shop:8080"}},
         "https=http://proxy.shop:3128",
         "<-loopback>;shop.lan;*.shop.lan;10.0.0.0/8;[::1];files.shop:8080;*.files.shop:8080"},
    };
    for (const Case &c : cases) {
        const auto switches = http::chromiumProxySwitches(environmentOf(c.environment));
        QString server, bypass;
        for (const auto &[name, value] : switches) {
            if (name == QLatin1String("--proxy-server"))
                server = value;
            else if (name == QLatin1String("--proxy-bypass-list"))
                bypass = value;
            else
                ADD_FAILURE() << name.toStdString();
            EXPECT_FALSE(value.contains(QLatin1String("s3cret"))) << "no credentials on a command line";
        }
        EXPECT_EQ(server.toStdString(), c.server);
        EXPECT_EQ(bypass.toStdString(), c.bypass);
    }
}
