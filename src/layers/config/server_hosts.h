#pragma once

#include <QString>

// Hosts of the maker's servers: "name" or "name:port" (plain HTTP), or the same after "http://" or
// "https://". Each has a compile-time default that points at the demo back end on 127.0.0.1 and
// can be overridden by an environment variable.
namespace server_hosts
{

QString launchManifestHost(); // PAVLUNE_MANIFEST_HOST, default 127.0.0.1:18080
QString componentHost();      // PAVLUNE_COMPONENT_HOST, default 127.0.0.1:18083
QString updateListHost();     // UPDATE_LIST_HOST, default 127.0.0.1:18081
QString updateFileHost();     // UPDATE_FILE_HOST, default 127.0.0.1:18082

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
