#pragma once

#include <QString>

// A shared library loaded at run time from a full path and unloaded when the object goes.
// One implementation per platform: shared_library_linux.cpp here, shared_library_win.cpp for
// Windows.
namespace os
{

class SharedLibrary
{
public:
    explicit SharedLibrary(const QString &path);
    ~SharedLibrary();
    SharedLibrary(const SharedLibrary &) = delete;
    SharedLibrary &operator=(const SharedLibrary &) = delete;

    bool isLoaded() const { return m_handle != nullptr; }
    // Why loading failed, in the system's words.
    QString errorText() const { return m_error; }
    // The address of an exported symbol, or null.
    void *symbol(const char *name) const;
    // Leaves the library loaded for the rest of the process when the object goes: for a library
    // that cannot be unloaded and loaded again, such as the browser runtime.
    void keepLoaded() { m_keepLoaded = true; }

private:
    void *m_handle = nullptr;
    QString m_error;
    bool m_keepLoaded = false;
};

} // namespace os
