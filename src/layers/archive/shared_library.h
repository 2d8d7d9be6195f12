#pragma once

#include <QString>

// A shared library loaded at run time from a full path and unloaded when the object goes.
// One implementation per platform: shared_library_linux.cpp here, shared_library_win.cpp for
// Windows.
class SharedLibrary
{
public:
    explicit SharedLibrary(const QString &path);
    ~SharedLibrary();
    SharedLibrary(const SharedLibrary &) = delete;
    SharedLibrary &operator=(const SharedLibrary &) = delete;

    bool isLoaded() const { return m_handle != nullptr; }
    // The address of an exported symbol, or null.
    void *symbol(const char *name) const;

private:
    void *m_handle = nullptr;
};
