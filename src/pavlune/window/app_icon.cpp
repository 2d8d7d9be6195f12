/*
 * Paints the application icon at run time with no image file: six square pixmaps from 16 to 128
 * pixels, each a dark rounded square with a bold centred letter, all in one QIcon.
 */
#include "pavlune/window/app_icon.h"

#include <QPainter>
#include <QPixmap>

QIcon applicationIcon()
{
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(QColor(18, 62, 26));
        painter.setPen(Qt::NoPen);
        painter.drawRoundedRect(QRectF(0, 0, size, size), size / 5.0, size / 5.0);
        QFont font;
        font.setBold(true);
        // Integer division: a side of 16 gives a 10-pixel glyph, and 128 gives 85.
        font.setPixelSize(size * 2 / 3);
        painter.setFont(font);
        painter.setPen(QColor(30, 159, 255));
        painter.drawText(QRect(0, 0, size, size), Qt::AlignCenter, QStringLiteral("Q"));
        icon.addPixmap(pixmap);
    }
    return icon;
}
