#include "layers/config/server_hosts.h"

#include <QtGlobal>

namespace server_hosts
{

namespace
{
QString hostFromEnvironment(const char *variable, const char *fallback)
{
    const QString value = qEnvironmentVariable(variable).trimmed();
    return value.isEmpty() ? QString::fromLatin1(fallback) : value;
}
} // namespace

QString launchManifestHost()
{
    return hostFromEnvironment("PAVLUNE_MANIFEST_HOST", "127.0.0.1:18080");
}
QString componentHost()
{
    return hostFromEnvironment("PAVLUNE_COMPONENT_HOST", "127.0.0.1:18083");
}
QString updateListHost()
{
    return hostFromEnvironment("UPDATE_LIST_HOST", "127.0.0.1:18081");
}
QString updateFileHost()
{
    return hostFromEnvironment("UPDATE_FILE_HOST", "127.0.0.1:18082");
}

} // namespace server_hosts
