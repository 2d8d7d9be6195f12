#include "layers/os/shared_library.h"

#include "layers/os/win32/system.h"

#include <QDir>

SharedLibrary::SharedLibrary(const QString &path)
{
    std::wstring error;
    m_handle = os::win32::loadLibrary(QDir::toNativeSeparators(path).toStdWString(), error);
    if (m_handle == nullptr)
        m_error = QString::fromStdWString(error);
}

SharedLibrary::~SharedLibrary()
{
    if (!m_keepLoaded)
        os::win32::freeLibrary(m_handle);
}

void *SharedLibrary::symbol(const char *name) const
{
    return os::win32::librarySymbol(m_handle, name);
}
