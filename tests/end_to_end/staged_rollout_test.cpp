// A release given to a fleet a share at a time, halted, and taken back, as a maker runs it: the
// tool publishes, nginx serves with the repository's configuration and writes its access log, real
// shells (each in a PID namespace of its own) decide by their own till ids, the updater's run
// updates the tills, and the fleet report reads the log nginx wrote.
#include "layers/http/client_identity.h"
#include "layers/trust/release_gate.h"
#include "layers/ui/flat_button.h"
#include "support/dialog_answerer.h"
#include "support/nginx_process.h"
#include "support/scoped_env.h"
#include "support/test_files.h"
#include "support/wait_until.h"
#include "update/update_list.h"
#include "update/updater_window.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <unistd.h>
#include <vector>

using namespace std::chrono_literals;

namespace
{

const QString distFolder = QStringLiteral(TEST_DIST_DIR) + QLatin1Char('/');
const QString releaseVersion = QStringLiteral("260120"); // the shells are built as 260119

// A till: its program folder, its state folder with a till id of the test's choosing, its logs.
struct Till {
    QString id;
    QString folder; // program folder, with a trailing separator
    QString state;
    QString logs;
};

class StagedRollout : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_work.isValid());
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "the shells need an X server (Xvfb)";
        QString output;
        ASSERT_TRUE(runToEnd(QStringLiteral(QUORVEL_RELEASE_TOOL),
                             {QStringLiteral("keygen"), QStringLiteral("--public"), path("maker.pub"),
                              QStringLiteral("--secret"), path("maker.key")},
                             &output))
            << output.toStdString();
        for (int &port : m_ports)
            port = freeLocalPort();
        writeFile(
            path("manifest.json"),
            QStringLiteral(R"({"upstr":"新版本","version":"%1","subversion":"01","isupdate":1,"isupupdate":0,
                      "softname":"shop","weburl":"http://127.0.0.1:1/app.html","helpurl":"","remourl":"",
                      "downupdateurl":"http://${COMPONENT_HOST}/static/update.exe"})")
                .arg(releaseVersion)
                .toUtf8());
        // Two releases of a small program folder: the same components, a shell that leaves a mark,
        // and a price list that differs.
        for (int release : {1, 2}) {
            const QString folder = path(release == 1 ? "program-1/" : "program-2/");
            writeFile(folder + QStringLiteral("pavlune.exe"),
                      QStringLiteral("#!/bin/sh\necho %1 >> \"$(dirname \"$0\")/shell-started\"\n")
                          .arg(release)
                          .toUtf8());
            QFile::setPermissions(folder + QStringLiteral("pavlune.exe"),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            writeFile(
                folder + QStringLiteral("web/prices.json"),
                QStringLiteral(R"({"release":%1,"coffee":%2})").arg(release).arg(10 + release).toUtf8());
            for (const QString &name :
                 {QStringLiteral("7za.dll"), QStringLiteral("cef79.7z"), QStringLiteral("update.exe")})
                ASSERT_TRUE(QFile::copy(distFolder + name, folder + name)) << name.toStdString();
        }
        startNginx();

        // Tills with fixed ids (ROLLOUT_TILLS of them, 8 unless told), made as tills make theirs.
        const int count =
            qEnvironmentVariableIsSet("ROLLOUT_TILLS") ? qEnvironmentVariableIntValue("ROLLOUT_TILLS") : 8;
        QRandomGenerator random(31);
        for (int n = 0; n < count; ++n) {
            quint32 words[4];
            random.fillRange(words);
            Till till;
            till.id =
                QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(words), sizeof words).toHex());
            till.folder = path("tills/") + QString::number(n) + QStringLiteral("/program/");
            till.state = path("tills/") + QString::number(n) + QStringLiteral("/state");
            till.logs = path("tills/") + QString::number(n) + QStringLiteral("/logs");
            writeFile(till.state + QStringLiteral("/till-id"), till.id.toLatin1() + '\n');
            QDir().mkpath(till.folder);
            m_tills.push_back(till);
        }
    }

    void startNginx()
    {
        ASSERT_TRUE(m_nginx.startRelease(path("release"), m_ports)) << m_nginx.errorText().toStdString();
    }

    // quorvel-release publish into the served folder, with the tool's own options after the rest.
    void publish(int sequence, const QStringList &options, const char *programFolder = "program-2")
    {
        QStringList arguments{QStringLiteral("publish"), QStringLiteral("--out"),
                              path("release"),           QStringLiteral("--secret"),
                              path("maker.key"),         QStringLiteral("--seq"),
                              QString::number(sequence), QStringLiteral("--expires-days"),
                              QStringLiteral("30")};
        if (!options.contains(QStringLiteral("--from-release")))
            arguments << QStringLiteral("--program-folder") << path(programFolder)
                      << QStringLiteral("--manifest") << path("manifest.json") << QStringLiteral("--set")
                      << QStringLiteral("COMPONENT_HOST=") + host(components);
        QString output;
        ASSERT_TRUE(runToEnd(QStringLiteral(QUORVEL_RELEASE_TOOL), arguments + options, &output))
            << output.toStdString();
    }

    // Each till's real shell, started together, each in a PID namespace of its own, until it has
    // said what it makes of the release; the decision each one logged.
    std::vector<QString> shellDecisions()
    {
        std::vector<std::unique_ptr<QProcess>> shells;
        for (const Till &till : m_tills) {
            QDir().mkpath(till.folder);
            QFile::remove(till.folder + QStringLiteral("pavlune.exe"));
            EXPECT_TRUE(QFile::copy(distFolder + QStringLiteral("pavlune.exe"),
                                    till.folder + QStringLiteral("pavlune.exe")));
            QDir(till.logs).removeRecursively();
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("QUORVEL_TRUSTED_KEYS"), path("maker.pub"));
            // The suite runs as root, where Chromium's sandbox cannot run.
            if (geteuid() == 0)
                environment.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
            environment.insert(QStringLiteral("QUORVEL_STATE_DIR"), till.state);
            environment.insert(QStringLiteral("QUORVEL_LOG_DIR"), till.logs);
            // Each till is a session of its own: the shells of one session hand over to one another.
            const QString runtime = till.state + QStringLiteral("/runtime");
            QDir().mkpath(runtime);
            QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
            environment.insert(QStringLiteral("PAVLUNE_SETTINGS_FILE"),
                               till.state + QStringLiteral("/pavlune.ini"));
            environment.insert(QStringLiteral("PAVLUNE_MANIFEST_HOST"), host(manifest));
            // No runtime and no component server: the shell goes no further than its decision.
            environment.insert(QStringLiteral("PAVLUNE_COMPONENT_HOST"), QStringLiteral("127.0.0.1:1"));
            auto shell = std::make_unique<QProcess>();
            shell->setProcessEnvironment(environment);
            shell->setProcessChannelMode(QProcess::MergedChannels);
            // --kill-child: the shell and all it started end with the namespace when the test ends it.
            shell->start(QStringLiteral("unshare"),
                         {QStringLiteral("-p"), QStringLiteral("-f"), QStringLiteral("--mount-proc"),
                          QStringLiteral("--kill-child"), till.folder + QStringLiteral("pavlune.exe")});
            EXPECT_TRUE(shell->waitForStarted(10000));
            shells.push_back(std::move(shell));
        }
        std::vector<QString> decisions(m_tills.size());
        for (std::size_t n = 0; n < m_tills.size(); ++n) {
            const QString logFile = m_tills[n].logs + QStringLiteral("/pavlune.log");
            waitUntil(
                [&] {
                    const QString log = QString::fromUtf8(readFile(logFile));
                    const qsizetype at =
                        log.indexOf(QStringLiteral("release ") + releaseVersion + QStringLiteral(" for "));
                    if (at >= 0)
                        decisions[n] = log.mid(at, log.indexOf(u'\n', at) - at);
                    return at >= 0;
                },
                60s);
            EXPECT_FALSE(decisions[n].isEmpty())
                << "till " << n << " said nothing of the release:\n"
                << readFile(logFile).toStdString() << shells[n]->readAll().toStdString();
        }
        for (auto &shell : shells) {
            shell->kill();
            shell->waitForFinished(10000);
        }
        return decisions;
    }

    // The updater's run for a till, as the staff's own choice ("一键升级"): the real window and run,
    // in this process, its requests naming the till.
    struct UpdaterRun {
        bool listBuilt = false;
        int failedFiles = -1;
        QStringList boxes;
    };
    UpdaterRun runUpdater(const Till &till)
    {
        http::setClientIdentity(http::identityToken(QStringLiteral("update"), QStringLiteral("1.0.0.5"),
                                                    QStringLiteral("test"), till.id));
        const ScopedEnv keys("QUORVEL_TRUSTED_KEYS", path("maker.pub").toUtf8());
        const ScopedEnv state("QUORVEL_STATE_DIR", till.state.toUtf8());
        DialogAnswerer answerer;
        UpdaterOptions options;
        options.programFolder = till.folder;
        options.listHost = host(update);
        options.fileHost = host(files);
        options.clock = [] { return qint64(1000); };
        options.endProcess = [](const QString &) {};
        auto form = std::make_unique<TForm1>(options);
        UpdaterRun result;
        result.listBuilt = form->listBuilt();
        if (result.listBuilt) {
            form->show();
            form->upgradeButton->click();
            result.failedFiles = form->failedFiles();
        }
        result.boxes = answerer.texts();
        http::setClientIdentity({});
        return result;
    }

    QByteArray prices(const Till &till) const
    {
        return readFile(till.folder + QStringLiteral("web/prices.json"));
    }
    QByteArray releasedPrices(int release) const
    {
        return readFile(path(release == 1 ? "program-1/" : "program-2/") + QStringLiteral("web/prices.json"));
    }

    QString fleetReport() const
    {
        QString output;
        EXPECT_TRUE(runToEnd(QStringLiteral(QUORVEL_RELEASE_TOOL),
                             {QStringLiteral("fleet"), m_nginx.prefix() + QStringLiteral("/access.log")},
                             &output))
            << output.toStdString();
        return output;
    }

    QString path(const char *relative) const { return m_work.filePath(QString::fromUtf8(relative)); }
    QString host(int server) const { return QStringLiteral("127.0.0.1:%1").arg(m_ports[server]); }

    static constexpr int manifest = 0, update = 1, files = 2, components = 3;
    QTemporaryDir m_work;
    int m_ports[4] = {};
    NginxProcess m_nginx;
    std::vector<Till> m_tills;
};

// 10, 50 and 100 %: each real shell decides by its own id as the rule says, a till once in stays
// in, and the fleet report counts the shells that asked.
TEST_F(StagedRollout, EachShellTakesTheReleaseWhenItsShareComesAndNotBefore)
{
    int sequence = 0;
    QSet<QString> offeredBefore;
    for (int percent : {10, 50, 100}) {
        SCOPED_TRACE(testing::Message() << percent << " %");
        publish(++sequence, {QStringLiteral("--rollout"), QString::number(percent)});
        const std::vector<QString> decisions = shellDecisions();
        QSet<QString> offered;
        for (std::size_t n = 0; n < m_tills.size(); ++n) {
            const bool expected =
                release_gate::decide({percent, false}, m_tills[n].id, releaseVersion,
                                     release_gate::Asked::AtStart) == release_gate::Decision::Update;
            EXPECT_EQ(decisions[n],
                      QStringLiteral("release %1 for %2 % of the tills: %3")
                          .arg(releaseVersion, QString::number(percent),
                               expected
                                   ? QStringLiteral("offered")
                                   : QStringLiteral("not yet: this till is outside the release's share")))
                << "till " << n;
            if (expected)
                offered.insert(m_tills[n].id);
        }
        EXPECT_TRUE(offered.contains(offeredBefore)) << "a till offered the release before lost it";
        offeredBefore = offered;
    }
    EXPECT_EQ(offeredBefore.size(), qsizetype(m_tills.size()));

    // Halted: no shell offers it.
    publish(++sequence, {QStringLiteral("--halt")});
    for (const QString &decision : shellDecisions())
        EXPECT_EQ(decision, QStringLiteral("release %1 for 100 % of the tills, halted: halted by the maker")
                                .arg(releaseVersion));

    const QString report = fleetReport();
    EXPECT_TRUE(report.contains(QStringLiteral("pavlune: %1 tills").arg(m_tills.size())))
        << report.toStdString();
}

// Release 1 everywhere, release 2 to the tills its 50 % picks, a halt that holds every updater
// back, and release 1 again as the next sequence: every till ends on release 1's bytes.
TEST_F(StagedRollout, AHaltHoldsEveryUpdaterAndTheWayBackBringsEveryTillToTheEarlierRelease)
{
    publish(1, {}, "program-1");
    QTemporaryDir kept;
    const QString firstRelease = kept.filePath(QStringLiteral("release-1"));
    ASSERT_EQ(QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), path("release"), firstRelease}),
              0);
    for (const Till &till : m_tills) {
        const UpdaterRun installed = runUpdater(till);
        ASSERT_TRUE(installed.listBuilt);
        ASSERT_EQ(installed.failedFiles, 0);
        ASSERT_EQ(prices(till), releasedPrices(1));
    }

    publish(2, {QStringLiteral("--rollout"), QStringLiteral("50")});
    int onRelease2 = 0;
    for (const Till &till : m_tills) {
        // The tills whose shells offer the release (the rule, as the shells above showed) accept it.
        if (release_gate::decide({50, false}, till.id, releaseVersion, release_gate::Asked::AtStart) !=
            release_gate::Decision::Update)
            continue;
        const UpdaterRun updated = runUpdater(till);
        EXPECT_EQ(updated.failedFiles, 0);
        EXPECT_EQ(prices(till), releasedPrices(2));
        ++onRelease2;
    }
    EXPECT_GT(onRelease2, 0);
    EXPECT_LT(onRelease2, int(m_tills.size()));

    publish(3, {QStringLiteral("--halt")});
    for (const Till &till : m_tills) {
        const QByteArray before = prices(till);
        const UpdaterRun halted = runUpdater(till);
        EXPECT_FALSE(halted.listBuilt);
        EXPECT_EQ(halted.boxes, QStringList{update_list::haltedText});
        EXPECT_EQ(prices(till), before) << "a halted release changed a till";
    }

    publish(4, {QStringLiteral("--from-release"), firstRelease});
    for (const Till &till : m_tills) {
        const UpdaterRun back = runUpdater(till);
        EXPECT_TRUE(back.listBuilt);
        EXPECT_EQ(back.failedFiles, 0);
        EXPECT_EQ(prices(till), releasedPrices(1));
        EXPECT_EQ(readFile(till.folder + QStringLiteral("pavlune.exe")),
                  readFile(path("program-1/") + QStringLiteral("pavlune.exe")));
    }

    const QString report = fleetReport();
    EXPECT_TRUE(report.contains(QStringLiteral("update: %1 tills").arg(m_tills.size())))
        << report.toStdString();
    EXPECT_TRUE(report.contains(QStringLiteral("1.0.0.5"))) << report.toStdString();
}

} // namespace
