#include "layers/config/server_hosts.h"
#include "support/scoped_env.h"
#include "support/test_files.h"

#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <vector>

TEST(ServerHosts, BaseUrlKeepsTheSchemeAndPortAndRefusesAnythingElse)
{
    const struct {
        const char *host;
        const char *base; // empty: refused
    } cases[] = {
        {"127.0.0.1:18080", "http://127.0.0.1:18080"},
        {"shop.example", "http://shop.example"},
        {"  shop.example:8080  ", "http://shop.example:8080"},
        {"[::1]:8443", "http://[::1]:8443"},
        {"http://shop.example:8080", "http://shop.example:8080"},
        {"https://shop.example", "https://shop.example"},
        {"https://shop.example:8443", "https://shop.example:8443"},
        {"HTTPS://Shop.Example:443", "https://shop.example:443"},
        {"https://shop.example/", "https://shop.example"},
        {"https://[::1]:8443", "https://[::1]:8443"},
        {"", ""},
        {"https://", ""},
        {"ftp://shop.example", ""},
        {"file:///etc/passwd", ""},
        {"shop.example/api", ""},
        {"https://shop.example/api/", ""},
        {"https://shop.example?x=1", ""},
        {"https://shop.example#top", ""},
        {"https://user:secret@shop.example", ""},
        {"https://shop.example\\x", ""},
        {"shop .example", ""},
        {"shop.example:", ""},
        {"shop.example:0", ""},
        {"shop.example:65536", ""},
        {"shop.example:http", ""},
        {"https:shop.example", ""},
        {"//shop.example", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(server_hosts::baseUrl(QString::fromUtf8(c.host)), QString::fromUtf8(c.base)) << c.host;
}

TEST(ServerHosts, TheEnvironmentWinsOverTheDeploymentFileWhichWinsOverTheBuild)
{
    const struct {
        const char *environment;
        const char *deployment;
        const char *chosen;
    } cases[] = {
        {"", "", "built.in:1"},
        {"  ", " ", "built.in:1"},
        {"", "file.host", "file.host"},
        {"", " https://file.host:8443 ", "https://file.host:8443"},
        {"env.host", "", "env.host"},
        {"env.host", "file.host", "env.host"},
        {" env.host ", "file.host", "env.host"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(server_hosts::chooseHost(QString::fromUtf8(c.environment), QString::fromUtf8(c.deployment),
                                           QStringLiteral("built.in:1")),
                  QString::fromUtf8(c.chosen))
            << c.environment << " / " << c.deployment;
}

TEST(ServerHosts, ReadsTheDeploymentFilesLinesAndNamesTheOnesItCannotUse)
{
    const struct {
        const char *text;
        std::map<QString, QString> hosts;
        QStringList problems;
    } cases[] = {
        {"", {}, {}},
        {"# comments only\n\n   # indented\n", {}, {}},
        {"PAVLUNE_MANIFEST_HOST=https://update.shop.example\n",
         {{"PAVLUNE_MANIFEST_HOST", "https://update.shop.example"}},
         {}},
        {"\xEF\xBB\xBFUPDATE_LIST_HOST = shop.example:8081\r\nUPDATE_FILE_HOST=\"files.shop.example\"\r\n",
         {{"UPDATE_LIST_HOST", "shop.example:8081"}, {"UPDATE_FILE_HOST", "files.shop.example"}},
         {}},
        {"PAVLUNE_COMPONENT_HOST=a\nPAVLUNE_COMPONENT_HOST=b\nPAVLUNE_MANIFEST_HOST=\n",
         {{"PAVLUNE_COMPONENT_HOST", "b"}, {"PAVLUNE_MANIFEST_HOST", ""}},
         {}},
        {"export PAVLUNE_MANIFEST_HOST=x\nshop.example\nMANIFEST=y\nUPDATE_LIST_HOST=z\n",
         {{"UPDATE_LIST_HOST", "z"}},
         {"line 1 ignored, not NAME=HOST with NAME one of PAVLUNE_MANIFEST_HOST, UPDATE_LIST_HOST, "
          "UPDATE_FILE_HOST, PAVLUNE_COMPONENT_HOST: export PAVLUNE_MANIFEST_HOST=x",
          "line 2 ignored, not NAME=HOST with NAME one of PAVLUNE_MANIFEST_HOST, UPDATE_LIST_HOST, "
          "UPDATE_FILE_HOST, PAVLUNE_COMPONENT_HOST: shop.example",
          "line 3 ignored, not NAME=HOST with NAME one of PAVLUNE_MANIFEST_HOST, UPDATE_LIST_HOST, "
          "UPDATE_FILE_HOST, PAVLUNE_COMPONENT_HOST: MANIFEST=y"}},
    };
    for (const auto &c : cases) {
        const server_hosts::DeploymentSettings settings = server_hosts::readDeploymentText(c.text);
        EXPECT_EQ(settings.hosts.toStdMap(), c.hosts) << c.text;
        EXPECT_EQ(settings.problems, c.problems) << c.text;
    }
}

// The file the package installs is all comments: a till that installs it as it is asks the
// build's hosts.
TEST(ServerHosts, ThePackagesExampleFileChangesNothingUntilALineIsOpened)
{
    const QByteArray example = readFile(QStringLiteral(TEST_SOURCE_DIR "/deploy/debian/servers.conf"));
    ASSERT_FALSE(example.isEmpty());
    const server_hosts::DeploymentSettings settings = server_hosts::readDeploymentText(example);
    EXPECT_TRUE(settings.hosts.isEmpty());
    EXPECT_TRUE(settings.problems.isEmpty()) << settings.problems.join(u'\n').toStdString();

    QByteArray opened;
    for (const QByteArray &line : example.split('\n'))
        opened += (line.startsWith("#PAVLUNE_MANIFEST_HOST=") ? line.mid(1) : line) + '\n';
    const server_hosts::DeploymentSettings edited = server_hosts::readDeploymentText(opened);
    EXPECT_EQ(edited.hosts.keys(), QStringList{QStringLiteral("PAVLUNE_MANIFEST_HOST")});
    EXPECT_FALSE(
        server_hosts::baseUrl(edited.hosts.value(QStringLiteral("PAVLUNE_MANIFEST_HOST"))).isEmpty());
}

TEST(ServerHosts, TheDemoBuildAsksTheDemoBackEnd)
{
    const ScopedEnv noFile("QUORVEL_SERVERS_FILE", "/nonexistent/servers.conf");
    std::vector<std::unique_ptr<ScopedEnv>> noVariables;
    for (const char *name :
         {"PAVLUNE_MANIFEST_HOST", "UPDATE_LIST_HOST", "UPDATE_FILE_HOST", "PAVLUNE_COMPONENT_HOST"})
        noVariables.push_back(std::make_unique<ScopedEnv>(name, QByteArray()));
    EXPECT_EQ(server_hosts::launchManifestUrl(),
              QStringLiteral("http://127.0.0.1:18080/api/index.php?s=Update&a=index_json"));
    EXPECT_EQ(server_hosts::updateListHost(), QStringLiteral("127.0.0.1:18081"));
    EXPECT_EQ(server_hosts::updateFileHost(), QStringLiteral("127.0.0.1:18082"));
    EXPECT_EQ(server_hosts::componentHost(), QStringLiteral("127.0.0.1:18083"));
}
