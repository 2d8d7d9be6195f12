#include "pavlune/printing/text_width_mm.h"

#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QScreen>

double TextWidthMm(const QString &text, int size)
{
    QFont font(QStringLiteral("宋体"));
    if (size > 0)
        font.setPointSize(size);
    const QScreen *screen = QGuiApplication::primaryScreen();
    const double resolution = screen ? screen->logicalDotsPerInchX() : 96.0;
    return QFontMetricsF(font).horizontalAdvance(text) / resolution * 25.4;
}
