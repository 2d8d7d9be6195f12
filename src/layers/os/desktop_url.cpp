#include "layers/os/desktop_url.h"

#include <QFileInfo>

namespace os
{

QUrl desktopUrl(const QString &pathOrUrl)
{
    // One letter before the colon is a drive ("C:\..."), not a scheme.
    const QUrl url(pathOrUrl, QUrl::StrictMode);
    if (url.isValid() && url.scheme().size() > 1)
        return url;
    if (pathOrUrl.isEmpty())
        return {};
    return QUrl::fromLocalFile(QFileInfo(pathOrUrl).absoluteFilePath());
}

} // namespace os
