/*
 * Opens whatever desktopUrl makes of the text; invalid addresses give false.
 */
#include "layers/os/desktop_open.h"

#include "layers/os/desktop_url.h"

#include <QDesktopServices>

namespace os
{

bool openWithDesktop(const QString &pathOrUrl)
{
    const QUrl url = desktopUrl(pathOrUrl);
    return url.isValid() && QDesktopServices::openUrl(url);
}

} // namespace os
