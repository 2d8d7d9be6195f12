#include "layers/os/session_lock.h"

#include <windows.h>

namespace os
{

std::unique_ptr<SessionLock> SessionLock::tryTake(const QString &name)
{
    // "Local\": the namespace of the user's logon session. The system closes the handle, and
    // with it the mutex, when the process ends.
    const std::wstring mutexName = (QStringLiteral("Local\\Quorvel.") + name).toStdWString();
    HANDLE mutex = CreateMutexW(nullptr, FALSE, mutexName.c_str());
    if (!mutex)
        return nullptr;
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(mutex);
        return nullptr;
    }
    return std::unique_ptr<SessionLock>(new SessionLock(reinterpret_cast<std::intptr_t>(mutex)));
}

SessionLock::~SessionLock()
{
    CloseHandle(reinterpret_cast<HANDLE>(m_handle));
}

QString SessionLock::channelName(const QString &name)
{
    // Pipe names are seen by the whole machine: the session's number keeps users apart.
    DWORD session = 0;
    ProcessIdToSessionId(GetCurrentProcessId(), &session);
    return QStringLiteral("Quorvel.%1.%2").arg(name).arg(session);
}

} // namespace os
