/*
 * Saves a variable's old value and whether it existed, sets the new value, and restores or unsets
 * it on destruction.
 */
#include "scoped_env.h"

#include <QtGlobal>

ScopedEnv::ScopedEnv(const char *name, const QByteArray &value)
    : m_name(name), m_previous(qgetenv(name)), m_wasSet(qEnvironmentVariableIsSet(name))
{
    qputenv(name, value);
}

ScopedEnv::~ScopedEnv()
{
    if (m_wasSet)
        qputenv(m_name.constData(), m_previous);
    else
        qunsetenv(m_name.constData());
}
