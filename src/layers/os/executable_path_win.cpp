/*
 * Gives win32::moduleFileName's path in Qt's forward-slash form.
 */
#include "layers/os/executable_path.h"

#include "layers/os/win32/system.h"

#include <QDir>

namespace os
{

QString executablePath()
{
    return QDir::fromNativeSeparators(QString::fromStdWString(win32::moduleFileName()));
}

} // namespace os
