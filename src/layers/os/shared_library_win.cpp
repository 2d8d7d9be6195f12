/*
 * Loads, queries and unloads a library through the Win32 helpers of system.h. A failed load leaves
 * a null handle; librarySymbol answers it with a null address and freeLibrary ignores it, so
 * neither symbol nor the destructor needs a check of its own.
 */
#include "layers/os/shared_library.h"

#include "layers/os/win32/system.h"

#include <QDir>

namespace os
{

SharedLibrary::SharedLibrary(const QString &path)
{
    std::wstring error;
    // The path is turned to backslashes before it is loaded.
    m_handle = win32::loadLibrary(QDir::toNativeSeparators(path).toStdWString(), error);
    if (m_handle == nullptr)
        m_error = QString::fromStdWString(error);
}

SharedLibrary::~SharedLibrary()
{
    if (!m_keepLoaded)
        win32::freeLibrary(m_handle);
}

void *SharedLibrary::symbol(const char *name) const
{
    return win32::librarySymbol(m_handle, name);
}

} // namespace os
