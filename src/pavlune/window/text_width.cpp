#include "pavlune/window/text_width.h"

#include <QApplication>
#include <QFontMetrics>

int TextWidth(const QString &text)
{
    QFont font = QApplication::font();
    font.setPointSize(10);
    return QFontMetrics(font).horizontalAdvance(text);
}
