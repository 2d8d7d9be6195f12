#include "layers/os/desktop_open.h"

#include "layers/os/desktop_url.h"
#include "layers/os/win32/processes.h"

#include <QDir>

namespace os
{

bool openWithDesktop(const QString &pathOrUrl)
{
    const QUrl url = desktopUrl(pathOrUrl);
    if (!url.isValid())
        return false;
    if (!url.isLocalFile())
        return win32::shellExecute(L"open", pathOrUrl.toStdWString(), {}, {});
    // A folder opens in Explorer, which takes its parameter text whole, blanks included.
    const bool givenAsAddress = QUrl(pathOrUrl, QUrl::StrictMode).scheme().size() > 1;
    const QString folder = givenAsAddress ? QDir::toNativeSeparators(url.toLocalFile()) : pathOrUrl;
    return win32::shellExecute(L"open", L"Explorer.exe", folder.toStdWString(), {});
}

} // namespace os
