#pragma once

#include <QByteArray>

// Sets an environment variable for the scope and gives back the value it had (or removes it
// again), so that a test's settings file, manifest host or CUPS server never leaks into the next.
class ScopedEnv
{
public:
    ScopedEnv(const char *name, const QByteArray &value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;

private:
    QByteArray m_name;
    QByteArray m_previous;
    bool m_wasSet;
};
