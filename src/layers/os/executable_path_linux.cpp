/*
 * Resolves the /proc/self/exe link to the executable's canonical path.
 */
#include "layers/os/executable_path.h"

#include <QFileInfo>

namespace os
{

QString executablePath()
{
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
}

} // namespace os
