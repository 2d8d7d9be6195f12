#include "layers/os/shared_library.h"

#include <QFile>

#include <dlfcn.h>

namespace os
{

SharedLibrary::SharedLibrary(const QString &path)
{
    // A library named by a path containing a slash is loaded from exactly there, never looked
    // up in the system's library folders.
    m_handle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (m_handle == nullptr)
        m_error = QString::fromLocal8Bit(dlerror());
}

SharedLibrary::~SharedLibrary()
{
    if (m_handle != nullptr && !m_keepLoaded)
        dlclose(m_handle);
}

void *SharedLibrary::symbol(const char *name) const
{
    return m_handle != nullptr ? dlsym(m_handle, name) : nullptr;
}

} // namespace os
