// The networks shops have, with real parts: nginx from Debian with the settings that change what
// goes over the wire (compression, keep-alive, redirects), tinyproxy as the shop's proxy with the
// servers reachable only through it, and the updater fetching a signed list and its files.
#include "layers/ui/flat_button.h"
#include "support/dialog_answerer.h"
#include "support/nginx_process.h"
#include "support/release_signing.h"
#include "support/scoped_env.h"
#include "support/shell_process.h"
#include "support/test_files.h"
#include "support/test_http_server.h"
#include "support/tiny_proxy.h"
#include "support/wait_until.h"
#include "update/update_list.h"
#include "update/updater_window.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <algorithm>
#include <gtest/gtest.h>
#include <memory>

using namespace std::chrono_literals;

namespace
{

// Names only the proxy resolves: a till reaches these servers through the proxy or not at all.
const QString listName = QStringLiteral("updates.shop.test");
const QString filesName = QStringLiteral("files.shop.test");

// This sets how the updater's environment names a proxy for a row, and whether the servers are
// reached by the proxy-only names.
enum class Proxy {
    None,         // no proxy named: the servers by address
    Tinyproxy,    // the servers by names only the proxy resolves
    WithPassword, // the same proxy asking for credentials, given in http_proxy
    // The same credential-asking proxy, but http_proxy carries a wrong password. This is the only
    // row whose list is expected not to arrive.
    WrongPassword,
    // The servers are reachable only if no_proxy is honoured, since the named proxy cannot be
    // reached.
    BypassedDead, // http_proxy names a port where nothing listens, no_proxy lists the servers
};

// One row of the table: nginx's settings for the list's and the files' servers, and the way the
// till reaches them.
struct ServerSetting {
    // The name becomes the test's name once every run of characters other than letters and digits
    // is replaced.
    const char *name;
    const char *directives; // inside both server blocks
    bool gzipFiles;         // a .gz beside every file, for gzip_static
    bool redirectFiles;     // /static/… answers with a redirect to /moved/…
    Proxy proxy;
    // Whether the signed list is expected to be built. Only the refusing-proxy row sets this to
    // false.
    bool listArrives;
    bool https = false; // both servers on TLS, reached through the proxy's CONNECT
};

// Each row is one instantiation of the parameterised test below. directives is placed in both
// server blocks, and on the list's server only around /api/index.php.
const ServerSetting settings[] = {
    {"keep-alive, through the proxy", "keepalive_timeout 75s; keepalive_requests 1000;", false, false,
     Proxy::Tinyproxy, true},
    {"no keep-alive, through the proxy", "keepalive_timeout 0;", false, false, Proxy::Tinyproxy, true},
    {"gzip_static always, through the proxy", "gzip_static always;", true, false, Proxy::Tinyproxy, true},
    {"gzip_static always, direct", "gzip_static always;", true, false, Proxy::None, true},
    {"gzip on for every type", "gzip on; gzip_min_length 1; gzip_types *; gzip_proxied any; gzip_vary on;",
     false, false, Proxy::Tinyproxy, true},
    {"redirects, through the proxy", "", false, true, Proxy::Tinyproxy, true},
    {"a proxy asking for credentials", "", false, false, Proxy::WithPassword, true},
    {"a proxy refusing the credentials", "", false, false, Proxy::WrongPassword, false},
    {"no_proxy lists the servers", "gzip_static always;", true, false, Proxy::BypassedDead, true},
    {"https tunnelled through a proxy asking for credentials", "gzip_static always;", true, false,
     Proxy::WithPassword, true, true},
};

// SetUp writes the release and its signed list into m_work, adds .gz copies if the row asks, and
// starts nginx. Each test then builds its own till and proxy on top of that.
class ShopNetwork : public ::testing::TestWithParam<ServerSetting>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_work.isValid());
        // The files of the release: text that compresses well, a binary in a sub-folder, and a
        // file that is empty.
        m_files = {
            {QStringLiteral("readme.txt"), QStringLiteral("readme.txt"),
             QStringLiteral("收银台 receipt layout line\n").repeated(4000).toUtf8()},
            {QStringLiteral("web\\app.bin"), QStringLiteral("web/app.bin"), binaryBody(700000)},
            {QStringLiteral("empty.dat"), QStringLiteral("empty.dat"), QByteArray()},
        };
        // Each file gets one list entry. tofilename uses backslashes, while the served path under
        // /static/ uses slashes.
        QStringList entries;
        for (const File &file : m_files) {
            writeFile(path("release/files/static/") + file.served, file.bytes);
            QString to = file.target;
            // The name goes inside a JSON string, so each backslash is doubled. For example,
            // web\app.bin is written as web\\app.bin.
            to.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
            // The size is written as a string and the sha256 as lower-case hex of the exact bytes
            // served. uptime is a fixed text.
            entries
                << QStringLiteral(
                       R"({"tofilename":"%1","filename":"%2","size":"%3","uptime":"2026-12-01 08:00","sha256":"%4"})")
                       .arg(to, file.served)
                       .arg(file.bytes.size())
                       .arg(QString::fromLatin1(
                           QCryptographicHash::hash(file.bytes, QCryptographicHash::Sha256).toHex()));
        }
        // The whole list is one JSON object with status 1 and the entries array.
        const QByteArray list =
            ("{\"status\":1,\"updatelist\":[" + entries.join(QLatin1Char(',')) + "]}").toUtf8();
        writeFile(path("release/update/api/index.php"), list);
        // The signature covers the exact bytes written above. It is made with the current time in
        // milliseconds and a time 86400 seconds later.
        writeFile(path("release/update/api/index.php.minisig"),
                  release_signing::documentSignature(list, QDateTime::currentMSecsSinceEpoch(),
                                                     QDateTime::currentSecsSinceEpoch() + 86400));
        // Compression happens after the list and its signature are written, so the .gz copies are
        // of the final bytes.
        if (GetParam().gzipFiles)
            gzipEverything();
        startNginx();
    }

    // This is a linear congruential sequence from a fixed seed, giving the same 700000 bytes on
    // every run. Each byte is the top 8 bits of the 32-bit state, and unsigned arithmetic wraps
    // modulo 2^32.
    static QByteArray binaryBody(int size)
    {
        QByteArray bytes(size, '\0');
        quint32 state = 12345;
        for (char &byte : bytes) {
            state = state * 1103515245u + 12345u;
            byte = static_cast<char>(state >> 24);
        }
        return bytes;
    }

    // A .gz beside the list and every file, made by gzip itself.
    void gzipEverything()
    {
        // The list is compressed too, not only the release's files.
        QStringList names = {path("release/update/api/index.php")};
        for (const File &file : m_files)
            names << path("release/files/static/") + file.served;
        // gzip -k keeps the original beside the .gz and -9 compresses hardest. A non-zero exit
        // fails the setup and names the file.
        for (const QString &name : names)
            ASSERT_EQ(
                QProcess::execute(QStringLiteral("gzip"), {QStringLiteral("-k"), QStringLiteral("-9"), name}),
                0)
                << name.toStdString();
    }

    void startNginx()
    {
        m_listPort = freeLocalPort();
        m_filesPort = freeLocalPort();
        const QByteArray directives = GetParam().directives;
        QByteArray tls;
        // The certificate is self-signed for both server names, with an unencrypted key (-nodes)
        // valid for two days.
        if (GetParam().https) {
            // A certificate for both names, trusted through SSL_CERT_FILE as a maker's own would be.
            ASSERT_EQ(
                QProcess::execute(QStringLiteral("openssl"),
                                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                                   QStringLiteral("rsa:2048"), QStringLiteral("-nodes"),
                                   QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                                   QStringLiteral("/CN=") + filesName, QStringLiteral("-addext"),
                                   QStringLiteral("subjectAltName=DNS:%1,DNS:%2").arg(filesName, listName),
                                   QStringLiteral("-keyout"), path("server.key"), QStringLiteral("-out"),
                                   path("server.pem")}),
                0);
            tls = " ssl;\n    ssl_certificate " + path("server.pem").toUtf8() +
                  ";\n    ssl_certificate_key " + path("server.key").toUtf8();
        }
        // The root is release/files, so /static/x maps to release/files/static/x. Files are served
        // as octet-stream unless a directive changes that.
        QByteArray files = "  server {\n    listen 127.0.0.1:" + QByteArray::number(m_filesPort) + tls +
                           ";\n    root " + path("release/files").toUtf8() +
                           ";\n    default_type application/octet-stream;\n    " + directives + "\n";
        // Every /static/ request gets a temporary redirect to /moved/…. The alias maps /moved/
        // back onto the same folder, so files are reached only by following the redirect.
        if (GetParam().redirectFiles)
            files += "    location /static/ { rewrite ^/static/(.*)$ /moved/$1 redirect; }\n"
                     "    location /moved/ { alias " +
                     path("release/files/static/").toUtf8() + "; }\n";
        files += "  }\n";
        // The list's server uses an exact location for /api/index.php, so the row's directives and
        // the JSON type apply to the list only. Signatures go out as plain text.
        const QByteArray list =
            "  server {\n    listen 127.0.0.1:" + QByteArray::number(m_listPort) + tls + ";\n    root " +
            path("release/update").toUtf8() +
            ";\n    location = /api/index.php { default_type \"application/json; charset=utf-8\"; " +
            directives +
            " }\n    location ~ \\.minisig$ { default_type \"text/plain; charset=utf-8\"; }\n  }\n";
        ASSERT_TRUE(m_nginx.start(list + files, m_filesPort)) << m_nginx.errorText().toStdString();
    }

    QString path(const char *relative) const { return m_work.filePath(QString::fromUtf8(relative)); }

    struct File {
        QString target; // tofilename, as the list gives it
        QString served; // under /static/
        QByteArray bytes;
    };
    QTemporaryDir m_work;
    QList<File> m_files;
    int m_listPort = 0;
    int m_filesPort = 0;
    NginxProcess m_nginx;
};

TEST_P(ShopNetwork, TheUpdaterReplacesEveryFileAsStored)
{
    const ServerSetting &setting = GetParam();
    // The proxy rows reach the servers by the proxy-only names. Direct and bypassed rows use
    // 127.0.0.1.
    const bool byName = setting.proxy != Proxy::None && setting.proxy != Proxy::BypassedDead;
    std::unique_ptr<TinyProxy> proxy;
    if (byName) {
        // Both credential rows start a proxy that requires shop and s3cret. The wrong-password row
        // differs only in the address given to the updater.
        proxy = setting.proxy == Proxy::Tinyproxy
                    ? std::make_unique<TinyProxy>(QStringList{listName, filesName})
                    : std::make_unique<TinyProxy>(QStringList{listName, filesName}, QStringLiteral("shop"),
                                                  QStringLiteral("s3cret"));
        ASSERT_TRUE(proxy->isRunning()) << proxy->errorText().toStdString();
    }
    QString proxyAddress;
    if (setting.proxy == Proxy::Tinyproxy)
        proxyAddress = proxy->address();
    else if (setting.proxy == Proxy::WithPassword)
        proxyAddress = proxy->address(QStringLiteral("shop"), QStringLiteral("s3cret"));
    else if (setting.proxy == Proxy::WrongPassword)
        proxyAddress = proxy->address(QStringLiteral("shop"), QStringLiteral("guess"));
    else if (setting.proxy == Proxy::BypassedDead)
        proxyAddress = QStringLiteral("http://127.0.0.1:1");
    // All six variables are held by ScopedEnv objects until the end of the test, so each row's
    // updater sees only the proxy settings chosen here.
    const ScopedEnv httpProxy("http_proxy", proxyAddress.toUtf8());
    const ScopedEnv httpsProxy("https_proxy", proxyAddress.toUtf8());
    const ScopedEnv certificates("SSL_CERT_FILE", setting.https ? path("server.pem").toUtf8() : QByteArray());
    const ScopedEnv allProxy("all_proxy", QByteArray());
    const ScopedEnv noProxy("no_proxy", setting.proxy == Proxy::BypassedDead ? "localhost, 127.0.0.1" : "");
    const ScopedEnv upperNoProxy("NO_PROXY", QByteArray());

    QTemporaryDir till;
    writeFile(till.filePath(QStringLiteral("pavlune.exe")),
              "#!/bin/sh\necho started >> \"$(dirname \"$0\")/shell-started\"\n");
    QFile::setPermissions(till.filePath(QStringLiteral("pavlune.exe")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // An old readme that the release must overwrite. The refused row checks that it stays.
    writeFile(till.filePath(QStringLiteral("readme.txt")), "an old readme");
    UpdaterOptions options;
    options.programFolder = till.path() + QLatin1Char('/');
    const QString scheme = setting.https ? QStringLiteral("https://") : QString();
    options.listHost =
        scheme + QStringLiteral("%1:%2").arg(byName ? listName : QStringLiteral("127.0.0.1")).arg(m_listPort);
    options.fileHost =
        scheme +
        QStringLiteral("%1:%2").arg(byName ? filesName : QStringLiteral("127.0.0.1")).arg(m_filesPort);
    // A fixed clock, and an endProcess that ends nothing, so no real process on the machine is
    // touched.
    options.clock = [] { return qint64(1000); };
    options.endProcess = [](const QString &) {};
    // A list that does not arrive is said in a box: answered, never left waiting.
    DialogAnswerer answerer;
    // listBuilt() is checked right after construction, so the list is fetched and checked while
    // TForm1 is being built.
    auto form = std::make_unique<TForm1>(options);

    // When the proxy refuses, exactly one box with the network error text appears and the old
    // readme is not touched.
    if (!setting.listArrives) {
        EXPECT_FALSE(form->listBuilt());
        EXPECT_EQ(answerer.texts(), QStringList{update_list::networkErrorText});
        EXPECT_EQ(readFile(till.filePath(QStringLiteral("readme.txt"))), "an old readme");
        return;
    }
    ASSERT_TRUE(form->listBuilt()) << "the signed list did not arrive: "
                                   << answerer.texts().join(QLatin1Char(' ')).toStdString() << "\n"
                                   << (proxy ? proxy->log().toStdString() : std::string());
    form->show();
    // failedFiles() is read right after the click, so the whole download finishes inside it.
    form->upgradeButton->click();
    EXPECT_EQ(form->failedFiles(), 0);
    for (const File &file : m_files) {
        QString target = file.target;
        // The list's backslashes become slashes to find the file in the till's folder.
        target.replace(QLatin1Char('\\'), QLatin1Char('/'));
        EXPECT_EQ(readFile(till.filePath(target)), file.bytes) << target.toStdString();
    }
    EXPECT_TRUE(
        waitUntil([&] { return QFile::exists(till.filePath(QStringLiteral("shell-started"))); }, 30s));
    if (setting.gzipFiles) {
        // nginx's log: the readme went out as its .gz (the size sent is the 10th field).
        const QList<QByteArray> lines =
            readFile(m_nginx.prefix() + QStringLiteral("/access.log")).split('\n');
        // This finds the first log line for the readme, which the gzip rows serve as its .gz.
        const auto sent = std::find_if(lines.begin(), lines.end(), [](const QByteArray &line) {
            return line.contains("/static/readme.txt");
        });
        ASSERT_NE(sent, lines.end());
        // Split on spaces, the default log line is ip, -, -, [date, zone], "GET, path, protocol",
        // status, bytes, so index 9 is the body size. The readme is 4000 lines of 30 UTF-8 bytes,
        // 120000 bytes in all, so fewer than 12000 bytes must have gone out.
        EXPECT_LT(sent->split(' ').value(9).toLongLong(), m_files.first().bytes.size() / 10)
            << sent->constData();
    }
    if (proxy) {
        const QString log = proxy->log();
        // The files' host name in the proxy's log shows the downloads went through it.
        EXPECT_TRUE(log.contains(filesName)) << "the files did not come through the proxy";
        EXPECT_FALSE(log.contains(QLatin1String("s3cret"))) << "the proxy logged the credentials";
    }
}

// The shell behind a proxy that asks for credentials: the launch manifest (its caption) and the
// web application's page come only through the proxy, whose credentials come from http_proxy.
TEST(ShopProxy, TheShellGetsItsManifestAndItsPageThroughTheProxy)
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "this test needs an X server (Xvfb)";
    const QString manifestName = QStringLiteral("manifest.shop.test"),
                  webName = QStringLiteral("web.shop.test");
    // The proxy alone resolves both names and asks for shop and s3cret.
    TinyProxy proxy({manifestName, webName}, QStringLiteral("shop"), QStringLiteral("s3cret"));
    ASSERT_TRUE(proxy.isRunning()) << proxy.errorText().toStdString();
    TestHttpServer server;
    // weburl names the proxy-only host, so the page can load only through the proxy. The caption
    // is checked as the window title.
    server.serveBody(
        QStringLiteral("/api/index.php"),
        QStringLiteral(R"({"upstr":"","isupdate":0,"isupupdate":0,"version":"260119","updateversion":"",
        "subversion":"03","downupdateurl":"","helpurl":"","remourl":"","softname":"代理后的店",
        "weburl":"http://%1:%2/app.html"})")
            .arg(webName)
            .arg(server.port())
            .toUtf8(),
        200, "application/json; charset=utf-8");
    // The script fetches /report on the same host, so a /report request shows the page loaded and
    // ran through the proxy.
    server.serveBody(QStringLiteral("/app.html"),
                     "<!DOCTYPE html><html><body><script>fetch('/report?from=page');</script></body></html>",
                     200, "text/html; charset=utf-8");
    server.serveBody(QStringLiteral("/report"), "ok", 200, "text/plain");

    ShellProcess shell;
    // The credentials are given to the shell only inside http_proxy.
    shell.setEnvironment(QStringLiteral("http_proxy"),
                         proxy.address(QStringLiteral("shop"), QStringLiteral("s3cret")));
    shell.setEnvironment(QStringLiteral("PAVLUNE_MANIFEST_HOST"),
                         QStringLiteral("%1:%2").arg(manifestName).arg(server.port()));
    shell.start();
    const x11::Window window = shell.waitForMainWindow();
    ASSERT_NE(window, 0u) << shell.output().toStdString();
    EXPECT_EQ(x11::title(window), QStringLiteral("代理后的店"))
        << "the manifest did not come through the proxy";
    EXPECT_TRUE(waitUntil([&] { return server.requestCount(QStringLiteral("/report")) >= 1; }, 60s))
        << "the page did not load through the proxy\n"
        << proxy.log().toStdString();
    // Every process under the shell is checked: none may carry the password in its command line.
    const QStringList helpers = shell.descendantCommandLines();
    EXPECT_FALSE(helpers.join(QLatin1Char(' ')).contains(QLatin1String("s3cret")))
        << "credentials on a command line";
    EXPECT_EQ(shell.closeAndWait(), 0) << shell.output().toStdString();
}

// Test names may hold only letters, digits and underscores. For example, "keep-alive, through the
// proxy" becomes keep_alive_through_the_proxy.
INSTANTIATE_TEST_SUITE_P(Settings, ShopNetwork, ::testing::ValuesIn(settings),
                         [](const ::testing::TestParamInfo<ServerSetting> &info) {
                             QString name = QString::fromUtf8(info.param.name);
                             name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]+")),
                                          QStringLiteral("_"));
                             return name.toStdString();
                         });

} // namespace
