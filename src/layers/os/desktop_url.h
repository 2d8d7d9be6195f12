#pragma once

#include <QString>
#include <QUrl>

namespace os
{

// The address that the desktop opens for a path or an address: text with a scheme of two or
// more letters ("http:", "file:", "mailto:") is taken as an address, anything else as a file
// path, made absolute against the current folder.
QUrl desktopUrl(const QString &pathOrUrl);

} // namespace os
