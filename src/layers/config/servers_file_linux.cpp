/*
 * On Linux only the file the package installs is tried.
 */
#include "layers/config/servers_file.h"

namespace server_hosts
{

QStringList serversFilePlaces()
{
    return {QStringLiteral("/etc/quorvel/servers.conf")};
}

} // namespace server_hosts
