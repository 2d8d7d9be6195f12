// The config layer as a maker builds it (tests/layers/config/CMakeLists.txt names other hosts than
// the demo's): the programs ask the build's hosts, a till's deployment file overrides them and the
// environment overrides both.
#include "layers/config/server_hosts.h"
#include "support/scoped_env.h"
#include "support/test_files.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace
{

const char *const variables[] = {"PAVLUNE_MANIFEST_HOST", "UPDATE_LIST_HOST", "UPDATE_FILE_HOST",
                                 "PAVLUNE_COMPONENT_HOST"};

// What each program puts in front of its paths, the four servers in the order of variables.
QStringList askedAddresses()
{
    return {server_hosts::launchManifestUrl(), server_hosts::updateListUrl(server_hosts::updateListHost()),
            server_hosts::baseUrl(server_hosts::updateFileHost()),
            server_hosts::baseUrl(server_hosts::componentHost())};
}

const QString documentPath = QStringLiteral("/api/index.php?s=Update&a=index_json");

TEST(ServerHostsBuild, TheProgramsAskTheHostsTheBuildNamesUnlessTheTillOrTheEnvironmentSaysOtherwise)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("servers.conf"));
    const struct {
        const char *name;
        const char *deployment; // null: no deployment file
        std::vector<std::pair<const char *, const char *>> environment;
        QStringList asked;
    } cases[] = {
        {"the build's",
         nullptr,
         {},
         {"https://update.maker.example" + documentPath, "http://update.maker.example:8081" + documentPath,
          "http://files.maker.example", "https://dl.maker.example:8443"}},
        {"the package's example, all comments",
         "# PAVLUNE_MANIFEST_HOST=https://update.shop.example\n",
         {},
         {"https://update.maker.example" + documentPath, "http://update.maker.example:8081" + documentPath,
          "http://files.maker.example", "https://dl.maker.example:8443"}},
        {"the till's file over the build's",
         "PAVLUNE_MANIFEST_HOST=https://update.shop.example\nUPDATE_FILE_HOST=files.shop.example:8082\n",
         {},
         {"https://update.shop.example" + documentPath, "http://update.maker.example:8081" + documentPath,
          "http://files.shop.example:8082", "https://dl.maker.example:8443"}},
        {"the environment over both",
         "PAVLUNE_MANIFEST_HOST=https://update.shop.example\nUPDATE_FILE_HOST=files.shop.example:8082\n",
         {{"PAVLUNE_MANIFEST_HOST", "127.0.0.1:18080"},
          {"PAVLUNE_COMPONENT_HOST", "https://127.0.0.1:18443"}},
         {"http://127.0.0.1:18080" + documentPath, "http://update.maker.example:8081" + documentPath,
          "http://files.shop.example:8082", "https://127.0.0.1:18443"}},
        {"a host the file gets wrong fails as an unreachable server",
         "UPDATE_LIST_HOST=ftp://update.shop.example\n",
         {},
         {"https://update.maker.example" + documentPath, documentPath, "http://files.maker.example",
          "https://dl.maker.example:8443"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(file);
        if (c.deployment)
            writeFile(file, c.deployment);
        const ScopedEnv serversFile("QUORVEL_SERVERS_FILE", file.toUtf8());
        std::vector<std::unique_ptr<ScopedEnv>> environment;
        for (const char *name : variables) {
            QByteArray value;
            for (const auto &[setName, setValue] : c.environment) {
                if (qstrcmp(setName, name) == 0)
                    value = setValue;
            }
            environment.push_back(std::make_unique<ScopedEnv>(name, value));
        }
        EXPECT_EQ(askedAddresses(), c.asked);
    }
}

} // namespace
