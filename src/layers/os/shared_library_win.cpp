#include "layers/os/shared_library.h"

#include <QDir>

#include <windows.h>

SharedLibrary::SharedLibrary(const QString &path)
{
    // With a full path Windows loads exactly that file; the altered search order lets the
    // library's own dependencies come from its folder too.
    const std::wstring nativePath = QDir::toNativeSeparators(path).toStdWString();
    m_handle = LoadLibraryExW(nativePath.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (m_handle == nullptr)
        m_error = QStringLiteral("error %1").arg(GetLastError());
}

SharedLibrary::~SharedLibrary()
{
    if (m_handle != nullptr && !m_keepLoaded)
        FreeLibrary(static_cast<HMODULE>(m_handle));
}

void *SharedLibrary::symbol(const char *name) const
{
    return m_handle != nullptr
               ? reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(m_handle), name))
               : nullptr;
}
