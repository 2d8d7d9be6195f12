#include "layers/os/keeper_notify.h"

#include <QtGlobal>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace os
{

// The protocol is a datagram of text to a Unix socket; libsystemd's sd_notify reads
// NOTIFY_SOCKET at every call, which this program has to clear for those it starts.
KeeperLink takeKeeperLink()
{
    KeeperLink link;
    link.socket = qgetenv("NOTIFY_SOCKET");
    const QByteArray watchdogPid = qgetenv("WATCHDOG_PID");
    // A link meant for another process (the parent that passed its environment on) is not ours.
    if (watchdogPid.isEmpty() || watchdogPid.toLongLong() == ::getpid())
        link.watchdogUsec = qgetenv("WATCHDOG_USEC").toLongLong();
    qunsetenv("NOTIFY_SOCKET");
    qunsetenv("WATCHDOG_USEC");
    qunsetenv("WATCHDOG_PID");
    if (link.socket.isEmpty())
        link.watchdogUsec = 0;
    return link;
}

bool notifyKeeper(const KeeperLink &link, const QByteArray &state)
{
    if (link.socket.isEmpty())
        return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (static_cast<size_t>(link.socket.size()) >= sizeof(address.sun_path))
        return false;
    std::memcpy(address.sun_path, link.socket.constData(), link.socket.size());
    socklen_t length = offsetof(sockaddr_un, sun_path) + link.socket.size();
    // "@name": a socket in the abstract namespace, as systemd's are.
    if (address.sun_path[0] == '@')
        address.sun_path[0] = '\0';
    else
        length += 1;
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool sent = ::sendto(fd, state.constData(), state.size(), MSG_NOSIGNAL,
                               reinterpret_cast<const sockaddr *>(&address), length) == state.size();
    ::close(fd);
    return sent;
}

} // namespace os
