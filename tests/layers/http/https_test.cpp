/*
 * Builds, once per suite, a temporary folder of authorities and server certificates with the
 * openssl tool, then starts one openssl s_server per certificate. Each case runs https_fetch with
 * chosen certificate variables and checks its exit code, standard output and log. The servers are
 * started in the order of the Served values, and port() relies on that order to map a value to its
 * server.
 */
#include "http_test_support.h"
#include "support/test_http_server.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

// https against openssl's own server on 127.0.0.1 with a certificate authority made for the run.
// The authorities named by SSL_CERT_FILE and SSL_CERT_DIR are read once per process, so each
// case fetches in a process of its own, https_fetch, started with the case's environment.

namespace
{

const QString manifest = QStringLiteral("{\"version\":\"1.0.26.119\",\"softname\":\"Marrowin超市\"}");

enum class Served { ByTheTestCa, ForAnotherName, SelfSigned, Expired };

// Merged channels put openssl's error text into the failure message. A timeout of 60 s or a
// nonzero exit records a non-fatal failure and returns false.
bool openssl(const QString &folder, const QStringList &arguments)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("openssl"), arguments);
    if (!process.waitForFinished(60000) || process.exitCode() != 0) {
        ADD_FAILURE() << "openssl " << arguments.join(' ').toStdString() << ": "
                      << process.readAll().toStdString();
        return false;
    }
    return true;
}

// An unencrypted P-256 key written to name.key, appended to each req command.
QStringList newKey(const QString &name)
{
    return {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", name + ".key"};
}

// An authority (name.pem, name.key) that signs the server certificates.
bool makeAuthority(const QString &folder, const QString &name)
{
    // Self-signed and valid for two days.
    return openssl(folder, QStringList{"req", "-x509", "-days", "2", "-subj", "/CN=Quorvel test " + name,
                                       "-out", name + ".pem"} +
                               newKey(name));
}

// A server certificate name.pem for subjectAltName, signed by the authority ca (for days, which
// may be negative), or by itself when ca is empty.
bool makeServerCertificate(const QString &folder, const QString &name, const QString &altName,
                           const QString &ca, int days = 2)
{
    // With no authority, -addext puts the subjectAltName into the self-signed certificate
    // directly.
    if (ca.isEmpty())
        return openssl(folder,
                       QStringList{"req", "-x509", "-days", QString::number(days), "-subj", "/CN=" + name,
                                   "-addext", "subjectAltName=" + altName, "-out", name + ".pem"} +
                           newKey(name));
    // Signing a request with x509 takes extensions only from -extfile, so the subjectAltName goes
    // into name.ext first.
    QFile extensions(QDir(folder).filePath(name + ".ext"));
    if (!extensions.open(QIODevice::WriteOnly) ||
        extensions.write(("subjectAltName=" + altName).toUtf8()) < 0)
        return false;
    extensions.close();
    // A request, then the signature; the serial is derived from the name, and a negative days
    // gives a certificate that has already expired.
    return openssl(folder,
                   QStringList{"req", "-subj", "/CN=" + name, "-out", name + ".csr"} + newKey(name)) &&
           openssl(folder, {"x509", "-req", "-in", name + ".csr", "-CA", ca + ".pem", "-CAkey", ca + ".key",
                            "-set_serial", QString::number(qHash(name)), "-days", QString::number(days),
                            "-extfile", name + ".ext", "-out", name + ".pem"});
}

// An empty array when the file can't be opened.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// True only when every byte was written.
bool writeAll(const QString &path, const QByteArray &data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

// exitCode stays -1 when https_fetch did not finish normally.
struct Fetched {
    int exitCode = -1;
    QString out;
    QString log;
};

// Runs https_fetch with only the given certificate variables set.
Fetched fetchInOwnProcess(const QString &mode, const QString &url, const QString &certFile,
                          const QString &certDir)
{
    // Outer SSL_CERT_FILE, SSL_CERT_DIR and logging rules are removed, so only what the case
    // passes can affect the result.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"SSL_CERT_FILE", "SSL_CERT_DIR", "QT_LOGGING_RULES"})
        environment.remove(QString::fromLatin1(name));
    if (!certFile.isEmpty())
        environment.insert(QStringLiteral("SSL_CERT_FILE"), certFile);
    if (!certDir.isEmpty())
        environment.insert(QStringLiteral("SSL_CERT_DIR"), certDir);
    // Prefixes each log line with its category, which the tests search for in log.
    environment.insert(QStringLiteral("QT_MESSAGE_PATTERN"), QStringLiteral("%{category}: %{message}"));
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(HTTPS_FETCH), {mode, url});
    Fetched fetched;
    // On timeout or crash the child is killed and the default Fetched is returned.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit) {
        ADD_FAILURE() << "https_fetch did not finish";
        process.kill();
        process.waitForFinished();
        return fetched;
    }
    fetched.exitCode = process.exitCode();
    // Standard output carries the body or the error text, standard error the log.
    fetched.out = QString::fromUtf8(process.readAllStandardOutput());
    fetched.log = QString::fromUtf8(process.readAllStandardError());
    return fetched;
}

class Https : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // An ASSERT here only leaves SetUpTestSuite, so a failure skips all later setup.
        s_keys = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(s_keys->isValid());
        const QString folder = s_keys->path();
        ASSERT_TRUE(makeAuthority(folder, "ca"));
        ASSERT_TRUE(makeAuthority(folder, "other-ca"));
        ASSERT_TRUE(makeServerCertificate(folder, "good", "IP:127.0.0.1", "ca"));
        ASSERT_TRUE(makeServerCertificate(folder, "example.invalid", "DNS:example.invalid", "ca"));
        ASSERT_TRUE(makeServerCertificate(folder, "self", "IP:127.0.0.1", {}));
        // Days of -1 makes this certificate expired from the start.
        ASSERT_TRUE(makeServerCertificate(folder, "expired", "IP:127.0.0.1", "ca", -1));

        // A bundle of several authorities; a folder with the test authority as DER and other files;
        // a folder in OpenSSL's hashed layout.
        const QDir keys(folder);
        // The test authority comes second, so the fetch must read past the first certificate in
        // the bundle.
        ASSERT_TRUE(writeAll(keys.filePath("bundle.pem"),
                             readAll(keys.filePath("other-ca.pem")) + readAll(keys.filePath("ca.pem"))));
        ASSERT_TRUE(keys.mkpath("crt") && keys.mkpath("hashed") && keys.mkpath("empty") &&
                    keys.mkpath("docs"));
        // crt mixes a PEM authority, the test authority as DER and a text file holding a key,
        // which is no certificate.
        ASSERT_TRUE(QFile::copy(keys.filePath("other-ca.pem"), keys.filePath("crt/other-ca.pem")));
        ASSERT_TRUE(openssl(folder, {"x509", "-in", "ca.pem", "-outform", "DER", "-out", "crt/ca.crt"}));
        ASSERT_TRUE(writeAll(keys.filePath("crt/notes.txt"), readAll(keys.filePath("ca.key"))));
        QProcess hash;
        hash.start(QStringLiteral("openssl"), {"x509", "-hash", "-noout", "-in", keys.filePath("ca.pem")});
        ASSERT_TRUE(hash.waitForFinished(60000));
        // OpenSSL's hashed layout looks certificates up as <subject hash>.0.
        const QString hashedName = QString::fromLatin1(hash.readAllStandardOutput().trimmed()) + ".0";
        ASSERT_TRUE(QFile::copy(keys.filePath("ca.pem"), keys.filePath("hashed/" + hashedName)));
        ASSERT_TRUE(writeAll(keys.filePath("docs/manifest.json"), manifest.toUtf8()));

        // This order must match Served: good, example.invalid, self, expired.
        for (const char *name : {"good", "example.invalid", "self", "expired"})
            ASSERT_NO_FATAL_FAILURE(startServer(QString::fromLatin1(name)));
    }

    static void TearDownTestSuite()
    {
        for (auto &server : s_servers) {
            server.process->kill();
            server.process->waitForFinished();
        }
        s_servers.clear();
        s_keys.reset();
    }

    // openssl s_server, serving docs/ to any number of connections, one after the other.
    static void startServer(const QString &certificate)
    {
        // refusedPort gives a port freed a moment ago, for s_server to bind.
        Server server{std::make_unique<QProcess>(), refusedPort()};
        server.process->setWorkingDirectory(s_keys->filePath("docs"));
        // Standard output stays open so waitForReadyRead can see the first line.
        server.process->setStandardErrorFile(QProcess::nullDevice());
        server.process->start("openssl",
                              {"s_server", "-accept", QStringLiteral("127.0.0.1:%1").arg(server.port),
                               "-cert", s_keys->filePath(certificate + ".pem"), "-key",
                               s_keys->filePath(certificate + ".key"), "-WWW"});
        ASSERT_TRUE(server.process->waitForStarted());
        // Ready once it prints its first line.
        ASSERT_TRUE(server.process->waitForReadyRead(10000));
        s_servers.push_back(std::move(server));
    }

    // at() throws if fewer servers started than the value needs.
    static int port(Served served) { return s_servers.at(static_cast<std::size_t>(served)).port; }
    static QString manifestUrl(Served served)
    {
        return QStringLiteral("https://127.0.0.1:%1/manifest.json").arg(port(served));
    }
    static QString key(const QString &name) { return s_keys->filePath(name); }

    struct Server {
        std::unique_ptr<QProcess> process;
        int port;
    };
    // Shared by every case of the suite and released in TearDownTestSuite.
    static inline std::unique_ptr<QTemporaryDir> s_keys;
    static inline std::vector<Server> s_servers;
};

} // namespace

TEST_F(Https, TrustsTheSystemsAuthoritiesPlusThoseOfSslCertFileAndSslCertDir)
{
    const QString good = manifestUrl(Served::ByTheTestCa);
    TestHttpServer plain;
    // A plain http address whose redirect leads to the https server.
    plain.serveRedirect("/manifest", good);
    const QString bundle = key("bundle.pem");
    const struct {
        const char *name;
        QString url;
        QString certFile;
        QString certDir;
        const char *problem; // null: the body arrives
    } cases[] = {
        {"a bundle of several in SSL_CERT_FILE", good, bundle, {}, nullptr},
        {"DER among other files in SSL_CERT_DIR", good, {}, key("crt"), nullptr},
        {"hashed layout, second of two folders",
         good,
         {},
         key("empty") + QDir::listSeparator() + key("hashed"),
         nullptr},
        {"an http address that redirects to https", plain.url("/manifest"), bundle, {}, nullptr},
        {"no variable set", good, {}, {}, "issuer certificate"},
        {"a certificate for another name",
         manifestUrl(Served::ForAnotherName),
         bundle,
         {},
         "host name did not match"},
        {"a self-signed certificate", manifestUrl(Served::SelfSigned), bundle, {}, "self-signed"},
        {"an expired certificate", manifestUrl(Served::Expired), {}, key("hashed"), "expired"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Fetched fetched = fetchInOwnProcess("get", c.url, c.certFile, c.certDir);
        if (!c.problem) {
            EXPECT_EQ(fetched.exitCode, static_cast<int>(http::Status::Ok)) << fetched.out.toStdString();
            EXPECT_EQ(fetched.out, manifest);
            continue;
        }
        // Fails as a network error does, and the text and the log name the server and the problem.
        EXPECT_EQ(fetched.exitCode, static_cast<int>(http::Status::NetworkError));
        const QString refusal =
            QStringLiteral("certificate of 127.0.0.1:%1 refused: ").arg(QUrl(c.url).port());
        EXPECT_TRUE(fetched.out.startsWith(refusal)) << fetched.out.toStdString();
        EXPECT_TRUE(fetched.out.contains(QLatin1String(c.problem), Qt::CaseInsensitive))
            << fetched.out.toStdString();
        // The log repeats the same text after the category prefix.
        EXPECT_TRUE(fetched.log.contains(QStringLiteral("quorvel.http: ") + refusal))
            << fetched.log.toStdString();
    }
}

TEST_F(Https, VariablesNamingNoCertificateAreLoggedAndTheSystemsStoreStays)
{
    // ca.key holds a key, not a certificate, and empty has no files, so both variables are
    // rejected and logged. Only the system store remains, which lacks the test authority, hence
    // the issuer error.
    const Fetched fetched =
        fetchInOwnProcess("get", manifestUrl(Served::ByTheTestCa), key("ca.key"), key("empty"));
    EXPECT_EQ(fetched.exitCode, static_cast<int>(http::Status::NetworkError));
    EXPECT_TRUE(fetched.out.contains("issuer certificate")) << fetched.out.toStdString();
    EXPECT_TRUE(fetched.log.contains("quorvel.http: SSL_CERT_FILE names no readable certificate"))
        << fetched.log.toStdString();
    EXPECT_TRUE(
        fetched.log.contains("quorvel.http: SSL_CERT_DIR names a folder without readable certificates"))
        << fetched.log.toStdString();
}

TEST_F(Https, FetchTextReadsAManifestOverHttpsWithTheAuthorityOfSslCertFile)
{
    EXPECT_EQ(fetchInOwnProcess("fetchtext", manifestUrl(Served::ByTheTestCa), key("ca.pem"), {}).out,
              manifest);
    // Without the test authority the fetch fails, and FetchText is expected to give empty text.
    EXPECT_EQ(fetchInOwnProcess("fetchtext", manifestUrl(Served::ByTheTestCa), {}, {}).out, QString());
}
