// The maker's side and the tills' side together, as a shop meets them: a key made by Debian's
// minisign, a release published by quorvel-release, nginx serving it with the repository's
// configuration, and the real programs trusting that key and nothing else.
#include "layers/ui/flat_button.h"
#include "support/nginx_process.h"
#include "support/shell_process.h"
#include "support/test_files.h"
#include "support/wait_until.h"
#include "update/updater_window.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <signal.h>

using namespace std::chrono_literals;

namespace
{

// Ends in a slash, so component names are joined directly.
const QString distFolder = QStringLiteral(TEST_DIST_DIR) + QLatin1Char('/');

// SetUp makes the maker's key, a small program folder and four free ports, publishes release 7 and
// starts nginx. The tests then point the real updater or shell at those servers.
class SignedReleaseThroughNginx : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_work.isValid());
        QString output;
        // The maker's key, made by minisign itself (-W: without a password).
        ASSERT_TRUE(runToEnd(QStringLiteral("minisign"),
                             {QStringLiteral("-G"), QStringLiteral("-W"), QStringLiteral("-p"),
                              path("maker.pub"), QStringLiteral("-s"), path("maker.key")},
                             &output))
            << output.toStdString();

        // A small program folder: a stand-in shell that leaves a mark when started, a data file
        // in a sub-folder, and the build's components.
        const QString folder = path("program/");
        writeFile(folder + QStringLiteral("pavlune.exe"),
                  "#!/bin/sh\necho started >> \"$(dirname \"$0\")/shell-started\"\n");
        QFile::setPermissions(folder + QStringLiteral("pavlune.exe"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        writeFile(folder + QStringLiteral("web/logo.svg"), "<svg xmlns='http://www.w3.org/2000/svg'/>");
        // The three components are copied from the build, so the release carries their real bytes.
        for (const QString &name :
             {QStringLiteral("7za.dll"), QStringLiteral("cef79.7z"), QStringLiteral("update.exe")})
            ASSERT_TRUE(QFile::copy(distFolder + name, folder + name)) << name.toStdString();

        // The four ports are indexed by manifest, update, files and components.
        for (int &port : m_ports)
            port = freeLocalPort();
        // ${WEB_HOST} and ${COMPONENT_HOST} are placeholders that publish() fills through its
        // --set arguments.
        writeFile(
            path("manifest.json"),
            R"({"upstr":"","version":"260119","subversion":"03","isupdate":0,"isupupdate":0,"softname":"shop",
                      "weburl":"http://${WEB_HOST}/app.html","helpurl":"","remourl":"",
                      "downupdateurl":"http://${COMPONENT_HOST}/static/update.exe"})");
        publish(7);
        startNginx();
    }

    // Each call publishes the program folder as it stands, signed with the secret key, under the
    // given sequence number and with a 30-day expiry. more appends extra arguments such as
    // --previous.
    void publish(int sequence, const QStringList &more = {})
    {
        QString output;
        ASSERT_TRUE(runToEnd(
            QStringLiteral(QUORVEL_RELEASE_TOOL),
            QStringList{QStringLiteral("publish"), QStringLiteral("--program-folder"), path("program/"),
                        QStringLiteral("--out"), path("release"), QStringLiteral("--secret"),
                        path("maker.key"), QStringLiteral("--seq"), QString::number(sequence),
                        QStringLiteral("--expires-days"), QStringLiteral("30"), QStringLiteral("--manifest"),
                        path("manifest.json"), QStringLiteral("--set"),
                        QStringLiteral("WEB_HOST=127.0.0.1:1"), QStringLiteral("--set"),
                        QStringLiteral("COMPONENT_HOST=") + host(components)} +
                more,
            &output))
            << output.toStdString();
    }

    // What nginx served, request by request: path, status and body bytes.
    struct Served {
        QString path;
        int status = 0;
        qint64 bytes = 0;
    };
    // Splitting on double quotes gives the request line as piece 1 and the status and size as
    // piece 2. For example, `"GET /static/7za.dll.zst HTTP/1.1" 200 1234` gives path
    // /static/7za.dll.zst, status 200 and 1234 bytes. Lines with fewer pieces, such as the empty
    // last line, are skipped.
    QList<Served> served() const
    {
        QList<Served> requests;
        const QList<QByteArray> lines =
            readFile(m_nginx.prefix() + QStringLiteral("/access.log")).split('\n');
        for (const QByteArray &line : lines) {
            const QList<QByteArray> quoted = line.split('"');
            if (quoted.size() < 3)
                continue;
            const QList<QByteArray> request = quoted.at(1).split(' ');
            const QList<QByteArray> after = quoted.at(2).trimmed().split(' ');
            if (request.size() < 2 || after.size() < 2)
                continue;
            requests.append(
                {QString::fromUtf8(request.at(1)), after.at(0).toInt(), after.at(1).toLongLong()});
        }
        return requests;
    }
    // The path must match exactly, so each file, patch and compressed copy is counted on its own.
    QList<Served> servedFor(const QString &path) const
    {
        QList<Served> requests;
        for (const Served &request : served()) {
            if (request.path == path)
                requests.append(request);
        }
        return requests;
    }

    // The repository's configuration with this release's folder and ports.
    void startNginx()
    {
        ASSERT_TRUE(m_nginx.startRelease(path("release"), m_ports)) << m_nginx.errorText().toStdString();
    }

    // Release 8 with this table, kept as the maker keeps a release (kept-8).
    void publishWith(const QByteArray &table)
    {
        writeFile(path("program/data/table.bin"), table);
        publish(8);
        ASSERT_TRUE(runToEnd(QStringLiteral("cp"), {QStringLiteral("-a"), path("release"), path("kept-8")}));
    }

    QString path(const char *relative) const { return m_work.filePath(QString::fromUtf8(relative)); }
    QString host(int server) const { return QStringLiteral("127.0.0.1:%1").arg(m_ports[server]); }

    // These are indices into m_ports, one per server.
    static constexpr int manifest = 0, update = 1, files = 2, components = 3;
    QTemporaryDir m_work;
    int m_ports[4] = {};
    NginxProcess m_nginx;
};

TEST_F(SignedReleaseThroughNginx, TheUpdaterReplacesEveryFileOfTheRelease)
{
    // The updater runs in this process, so the trusted key is named in its environment and unset
    // once the test ends.
    qputenv("QUORVEL_TRUSTED_KEYS", path("maker.pub").toUtf8());
    QTemporaryDir till;
    // An old logo that the release must overwrite.
    writeFile(till.filePath(QStringLiteral("web/logo.svg")), "an old logo");
    UpdaterOptions options;
    options.programFolder = till.path() + QLatin1Char('/');
    options.listHost = host(update);
    options.fileHost = host(files);
    options.clock = [] { return qint64(1000); };
    options.endProcess = [](const QString &) {};
    auto form = std::make_unique<TForm1>(options);
    ASSERT_TRUE(form->listBuilt()) << "the signed list was not believed";
    form->show();
    form->upgradeButton->click();
    EXPECT_EQ(form->failedFiles(), 0);
    for (const QString &name :
         {QStringLiteral("web/logo.svg"), QStringLiteral("7za.dll"), QStringLiteral("update.exe")})
        EXPECT_EQ(readFile(till.filePath(name)), readFile(path("program/") + name)) << name.toStdString();
    EXPECT_TRUE(waitUntil([&] { return QFile::exists(till.filePath(QStringLiteral("shell-started"))); }, 30s))
        << "the released shell was started";
    qunsetenv("QUORVEL_TRUSTED_KEYS");
}

TEST_F(SignedReleaseThroughNginx, AnEmptyProgramFolderBootstrapsFromTheRelease)
{
    // The shell starts with Runtime::Absent and an empty folder, so it must fetch everything from
    // the release. It is expected to exit with 0 within 120 s.
    ShellProcess shell(ShellProcess::Runtime::Absent);
    shell.setEnvironment(QStringLiteral("QUORVEL_TRUSTED_KEYS"), path("maker.pub"));
    shell.setEnvironment(QStringLiteral("PAVLUNE_MANIFEST_HOST"), host(manifest));
    shell.setEnvironment(QStringLiteral("PAVLUNE_COMPONENT_HOST"), host(components));
    shell.start();
    EXPECT_EQ(shell.waitForExit(120s), 0) << shell.output().toStdString();
    EXPECT_EQ(readFile(shell.programFolder() + QStringLiteral("cef79/libcef.dll")),
              readFile(distFolder + QStringLiteral("cef79/libcef.dll")));
    // The component's signature is kept beside it in the program folder.
    EXPECT_TRUE(QFile::exists(shell.programFolder() + QStringLiteral("7za.dll.minisig")));
    // The restarted shell is not this test's business: end it.
    QProcess::execute(QStringLiteral("pkill"),
                      {QStringLiteral("-KILL"), QStringLiteral("-f"), shell.programFolder()});
}

// A release published with --previous: the till that holds the earlier version of a file fetches
// its patch, a file it lacks comes as the compressed copy where there is one, and a file it
// already holds is not fetched at all. Each ends as the release's bytes.
TEST_F(SignedReleaseThroughNginx, TheUpdaterFetchesPatchesCopiesAndNothingTwice)
{
    // About 600000 bytes of "dish N" entries, with a newline after every fifth entry (i divisible
    // by 5).
    QByteArray table;
    for (int i = 0; table.size() < 600000; ++i)
        table += "dish " + QByteArray::number(i * 7919 % 100003) + (i % 5 ? " " : "\n");
    const QByteArray first = table;
    publishWith(first);
    // Release 9 replaces 20 bytes at offset 300000 and appends one line, so most of the file is
    // unchanged from release 8.
    table.replace(300000, 20, "changed in release 9 ");
    table.append("new dishes of release 9\n");
    writeFile(path("program/data/table.bin"), table);
    publish(9, {QStringLiteral("--previous"), path("kept-8")});

    qputenv("QUORVEL_TRUSTED_KEYS", path("maker.pub").toUtf8());
    QTemporaryDir till;
    // The till holds release 8's table and the current update.exe. It lacks 7za.dll and
    // web/logo.svg.
    writeFile(till.filePath(QStringLiteral("data/table.bin")), first);
    ASSERT_TRUE(QFile::copy(path("program/update.exe"), till.filePath(QStringLiteral("update.exe"))));
    UpdaterOptions options;
    options.programFolder = till.path() + QLatin1Char('/');
    options.listHost = host(update);
    options.fileHost = host(files);
    options.clock = [] { return qint64(1000); };
    options.endProcess = [](const QString &) {};
    auto form = std::make_unique<TForm1>(options);
    ASSERT_TRUE(form->listBuilt()) << "the signed list was not believed";
    form->show();
    form->upgradeButton->click();
    qunsetenv("QUORVEL_TRUSTED_KEYS");

    EXPECT_EQ(form->failedFiles(), 0);
    for (const QString &name : {QStringLiteral("data/table.bin"), QStringLiteral("7za.dll"),
                                QStringLiteral("update.exe"), QStringLiteral("web/logo.svg")})
        EXPECT_EQ(readFile(till.filePath(name)), readFile(path("program/") + name)) << name.toStdString();
    // The patch name is the file path plus the first 8 hex digits of the SHA-256 of the old bytes,
    // plus .zst-patch.
    const QString patch =
        QStringLiteral("/static/data/table.bin.%1.zst-patch")
            .arg(QString::fromLatin1(
                QCryptographicHash::hash(first, QCryptographicHash::Sha256).toHex().left(8)));
    const auto patchRequests = servedFor(patch);
    ASSERT_EQ(patchRequests.size(), 1);
    EXPECT_EQ(patchRequests.at(0).status, 200);
    // The patch must be under one twentieth of the new table's size.
    EXPECT_LT(patchRequests.at(0).bytes * 20, table.size()) << "a small change makes a small patch";
    // The table arrives only as its patch, never as a whole file.
    EXPECT_TRUE(servedFor(QStringLiteral("/static/data/table.bin")).isEmpty());
    EXPECT_TRUE(servedFor(QStringLiteral("/static/update.exe")).isEmpty()) << "already in place";
    // 7za.dll is missing from the till, so it comes once as its compressed copy, at under 90% of
    // the plain size. The plain file is never fetched.
    const auto copyRequests = servedFor(QStringLiteral("/static/7za.dll.zst"));
    ASSERT_EQ(copyRequests.size(), 1);
    EXPECT_LT(copyRequests.at(0).bytes * 10, QFileInfo(path("program/7za.dll")).size() * 9);
    EXPECT_TRUE(servedFor(QStringLiteral("/static/7za.dll")).isEmpty());
}

} // namespace
