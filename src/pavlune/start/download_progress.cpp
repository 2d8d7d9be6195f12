/*
 * Builds the progress captions of a download; workText formats numbers in the default locale
 * without group separators.
 */
#include "pavlune/start/download_progress.h"

#include <QLocale>

namespace download_progress
{

QString beginText()
{
    return QStringLiteral("组件加载中(00.00%),请耐心等待");
}

QString workText(qint64 received, qint64 expected)
{
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    // A zero or negative expected size shows kilobytes instead, e.g. 524288 bytes gives 512.00KB.
    if (expected <= 0) {
        const QString kilobytes = locale.toString(static_cast<double>(received) / 1024.0, 'f', 2);
        return QStringLiteral("组件加载中(%1KB),请耐心等待").arg(kilobytes);
    }
    // For example, 512 of 2048 bytes gives 25.00.
    const double percent = static_cast<double>(received) / static_cast<double>(expected) * 100.0;
    return QStringLiteral("组件加载中(%1%),请耐心等待").arg(locale.toString(percent, 'f', 2));
}

QString endText()
{
    return QStringLiteral("组件加载中完成");
}

} // namespace download_progress
