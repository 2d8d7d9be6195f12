#pragma once

#include <QString>

// Hosts ("name" or "name:port") of the maker's servers. Each has a compile-time default that
// points at the demo back end on 127.0.0.1 and can be overridden by an environment variable.
namespace server_hosts
{

QString launchManifestHost(); // PAVLUNE_MANIFEST_HOST, default 127.0.0.1:18080
QString componentHost();      // PAVLUNE_COMPONENT_HOST, default 127.0.0.1:18083
QString updateListHost();     // UPDATE_LIST_HOST, default 127.0.0.1:18081
QString updateFileHost();     // UPDATE_FILE_HOST, default 127.0.0.1:18082

} // namespace server_hosts
