#include "pavlune/printing/text_width_mm.h"

#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHash>
#include <QScreen>

namespace
{

// Resolving a font is the costly part of a measurement, and a receipt uses a few sizes only.
const QFontMetricsF &songMetrics(int size)
{
    static QHash<int, QFontMetricsF> cache;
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

double TextWidthMm(const QString &text, int size)
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    const double resolution = screen ? screen->logicalDotsPerInchX() : 96.0;
    return songMetrics(size).horizontalAdvance(text) / resolution * 25.4;
}
