#include "pavlune/printing/text_width_mm.h"

#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHash>
#include <QScreen>

namespace receipt
{

namespace
{

// Resolving a font is the costly part of a measurement, and a receipt uses a few sizes only. One
// cache per thread: receipts are also laid out off the window thread.
const QFontMetricsF &songMetrics(int size)
{
    thread_local QHash<int, QFontMetricsF> cache;
    auto it = cache.find(size);
    if (it == cache.end()) {
        QFont font(QStringLiteral("宋体"));
        if (size > 0)
            font.setPointSize(size);
        it = cache.insert(size, QFontMetricsF(font));
    }
    return *it;
}

} // namespace

double screenDotsPerInch()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->logicalDotsPerInchX() : 96.0;
}

double textWidthMmAt(const QString &text, int size, double screenDpi)
{
    return songMetrics(size).horizontalAdvance(text) / screenDpi * 25.4;
}

double TextWidthMm(const QString &text, int size)
{
    return textWidthMmAt(text, size, screenDotsPerInch());
}

} // namespace receipt
