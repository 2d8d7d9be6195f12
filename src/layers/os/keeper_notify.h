#pragma once

#include <QByteArray>
#include <cstdint>

// The link to a keeper that restarts this program when it dies or hangs: systemd's notify
// protocol (READY=1, WATCHDOG=1 as datagrams to the socket that NOTIFY_SOCKET names, within
// WATCHDOG_USEC), which a systemd service and the package's own keeper both speak. One
// implementation per platform: keeper_notify_linux.cpp, keeper_notify_win.cpp (no keeper).
namespace os
{

struct KeeperLink {
    QByteArray socket;             // empty: no keeper watches this process
    std::int64_t watchdogUsec = 0; // 0: the keeper waits for no pings
};

// Reads the link that the keeper gave this process and clears it from the environment, so that
// the programs this one starts (its own restart, the updater, the runtime's helpers) are not
// taken for it. Call before any thread starts.
KeeperLink takeKeeperLink();

// Sends one state to the keeper ("READY=1", "WATCHDOG=1"); false when it did not go.
bool notifyKeeper(const KeeperLink &link, const QByteArray &state);

} // namespace os
