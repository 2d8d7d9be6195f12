#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

// Hosts of the maker's servers: "name" or "name:port" (plain HTTP), or the same after "http://" or
// "https://". Each comes from three places, the later overriding the earlier: the build's option
// (QUORVEL_MANIFEST_HOST and the three others; the demo back end on 127.0.0.1 unless a maker's build
// names its hosts), the till's deployment file (serversFilePath), and an environment variable.
namespace server_hosts
{

enum class Server { LaunchManifest, UpdateList, UpdateFile, Component };

// The environment variable of a server, also its name in the deployment file:
// PAVLUNE_MANIFEST_HOST, UPDATE_LIST_HOST, UPDATE_FILE_HOST, PAVLUNE_COMPONENT_HOST.
QString variableName(Server server);
// The host the build was configured with.
QString builtInHost(Server server);

// The one rule: the environment's value when it is not blank, else the deployment file's when
// it is not blank, else the build's.
QString chooseHost(const QString &environmentValue, const QString &deploymentValue, const QString &builtIn);

// A deployment file's text: NAME=value lines (blanks around either are dropped, and one pair of
// double quotes around the value); lines starting with '#' and blank lines are skipped. A line
// without '=' or with a name that is not a server's variable goes into problems ("line 3: ...").
struct DeploymentSettings {
    QMap<QString, QString> hosts; // by variable name
    QStringList problems;
};
DeploymentSettings readDeploymentText(const QByteArray &text);

// The deployment file the programs read: the one named by QUORVEL_SERVERS_FILE when it is set
// and not empty (whether or not it exists), else the first existing one of the platform's places
// (/etc/quorvel/servers.conf; on Windows servers.conf beside the programs, then
// %ProgramData%\Quorvel\servers.conf). Empty when there is none.
QString serversFilePath();

// What decides a server's host, every time a program asks: the rule over the environment, the
// deployment file (read afresh; problems with it are logged, category quorvel.config) and the build.
QString host(Server server);

QString launchManifestHost(); // host(Server::LaunchManifest)
QString componentHost();      // host(Server::Component)
QString updateListHost();     // host(Server::UpdateList)
QString updateFileHost();     // host(Server::UpdateFile)

// The address of a host's server, without a trailing slash, for the paths to be appended:
// "http://name[:port]" for a bare host, the scheme kept (in lower case) when given. A trailing
// slash is dropped. Empty for anything else (another scheme, a path, a query, user information, a
// bad port, no name): no transfer accepts an empty address, so such a host fails as an unreachable
// server does.
QString baseUrl(const QString &host);

// Where the launch manifest and the update list come from: the same path on each one's server.
QString launchManifestUrl();
QString updateListUrl(const QString &listHost);

} // namespace server_hosts
