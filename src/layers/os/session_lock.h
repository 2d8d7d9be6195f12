#pragma once

#include <QString>
#include <cstdint>
#include <memory>

// A lock that one process of the user's session holds for as long as it lives. The system lets
// go of it however the process ends (a kill, a crash, a power cut), so nothing stale is ever left
// to keep the next start out. One implementation per platform: session_lock_linux.cpp (flock on a
// file in the user's runtime folder) and session_lock_win.cpp (a mutex of the session).
namespace os
{

class SessionLock
{
public:
    // The lock of that name, or nullptr while another process of the session holds it.
    static std::unique_ptr<SessionLock> tryTake(const QString &name);
    ~SessionLock();
    SessionLock(const SessionLock &) = delete;
    SessionLock &operator=(const SessionLock &) = delete;

    // A local socket name (QLocalServer) of the same session for the holder to listen on.
    static QString channelName(const QString &name);

private:
    explicit SessionLock(std::intptr_t handle) : m_handle(handle) {}
    std::intptr_t m_handle;
};

} // namespace os
