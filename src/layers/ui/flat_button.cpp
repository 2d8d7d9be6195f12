/*
 * A push button that paints itself instead of using the style: its colour, shaded by state, with
 * white centred text and a dotted frame while it has focus.
 */
#include "layers/ui/flat_button.h"

#include <QPainter>
#include <QStyleOptionButton>

FlatButton::FlatButton(const QString &caption, const QColor &colour, QWidget *parent)
    : QPushButton(caption, parent), m_colour(colour)
{
    setFlat(true);
    setFocusPolicy(Qt::StrongFocus);
    setAutoFillBackground(false);
}

void FlatButton::setColour(const QColor &colour)
{
    m_colour = colour;
    update();
}

void FlatButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QColor fill = m_colour;
    // The disabled state is checked first, so a disabled button never shows the pressed or hover
    // shade.
    if (!isEnabled())
        fill = fill.lighter(130);
    else if (isDown())
        fill = fill.darker(115);
    else if (underMouse())
        fill = fill.lighter(108);
    painter.fillRect(rect(), fill);
    painter.setPen(Qt::white);
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
    if (hasFocus()) {
        painter.setPen(QPen(QColor(255, 255, 255, 160), 1, Qt::DotLine));
        // The frame is inset two pixels. A one-pixel pen draws one pixel past the rectangle's
        // width and height, hence -3 on the right and bottom.
        painter.drawRect(rect().adjusted(2, 2, -3, -3));
    }
}
