#pragma once

#include <QStringList>

namespace server_hosts
{

// Where a till's deployment file may lie, in the order they are tried: on Linux the one the
// package installs, /etc/quorvel/servers.conf; on Windows servers.conf beside the programs (an
// installer's choice), then %ProgramData%\Quorvel\servers.conf (an administrator's).
QStringList serversFilePlaces();

} // namespace server_hosts
