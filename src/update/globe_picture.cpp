/*
 * Paints the updater's picture onto a transparent pixmap: a shaded globe with grid lines, ringed
 * by two orange arrows. Every measure follows from side, which is 90% of the smaller dimension,
 * centred in the pixmap.
 */
#include "update/globe_picture.h"

#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <algorithm>
#include <cmath>

namespace
{

// Angles follow Qt's arcs: degrees counter-clockwise from three o'clock, which drawArc takes in
// sixteenths.
void drawArrow(QPainter &painter, const QRectF &circle, int startDegrees, int spanDegrees, qreal width)
{
    painter.setPen(QPen(QColor(255, 140, 0), width, Qt::SolidLine, Qt::RoundCap));
    painter.drawArc(circle, startDegrees * 16, spanDegrees * 16);
    const qreal end = qDegreesToRadians(static_cast<qreal>(startDegrees + spanDegrees));
    // Screen y points down, so the sine is subtracted. For start 100 and span 150 the end is 250°,
    // below and left of the centre.
    const QPointF tip(circle.center().x() + circle.width() / 2 * std::cos(end),
                      circle.center().y() - circle.height() / 2 * std::sin(end));
    // along is the arc's direction of travel at the tip, and across points outward from the
    // centre. The head reaches 1.6 widths ahead and 1.4 widths to each side.
    const QPointF along(-std::sin(end), -std::cos(end));
    const QPointF across(std::cos(end), -std::sin(end));
    QPainterPath head;
    head.moveTo(tip + along * width * 1.6);
    head.lineTo(tip + across * width * 1.4);
    head.lineTo(tip - across * width * 1.4);
    head.closeSubpath();
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 140, 0));
    painter.drawPath(head);
}

} // namespace

QPixmap globePicture(QSize size)
{
    QPixmap pixmap(size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // For a 100×80 pixmap, side is 72 and the globe's square starts at (14, 4).
    const qreal side = std::min(size.width(), size.height()) * 0.9;
    const QRectF globe(QPointF((size.width() - side) / 2, (size.height() - side) / 2), QSizeF(side, side));

    // The light's centre sits up and left of the globe's centre.
    QRadialGradient shade(globe.center() - QPointF(side / 5, side / 5), side * 0.7);
    shade.setColorAt(0, QColor(120, 190, 255));
    shade.setColorAt(1, QColor(10, 70, 170));
    painter.setPen(Qt::NoPen);
    painter.setBrush(shade);
    // The ball is inset 12% on each side, which leaves room for the arrows' ring.
    painter.drawEllipse(globe.adjusted(side * 0.12, side * 0.12, -side * 0.12, -side * 0.12));

    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor(255, 255, 255, 110), std::max<qreal>(1, side / 80)));
    const QRectF inner = globe.adjusted(side * 0.12, side * 0.12, -side * 0.12, -side * 0.12);
    // Narrowing the inner circle by 30% on each side draws a meridian.
    painter.drawEllipse(inner.adjusted(inner.width() * 0.3, 0, -inner.width() * 0.3, 0));
    painter.drawLine(QPointF(inner.left(), inner.center().y()), QPointF(inner.right(), inner.center().y()));
    painter.drawLine(QPointF(inner.center().x(), inner.top()), QPointF(inner.center().x(), inner.bottom()));

    // The arrows are at least 2 pixels thick. The ring is inset by their width so the strokes stay
    // inside the globe's square.
    const qreal width = std::max<qreal>(2, side / 14);
    const QRectF ring = globe.adjusted(width, width, -width, -width);
    // The two 150° arrows start 180° apart, which leaves two 30° gaps.
    drawArrow(painter, ring, 100, 150, width);
    drawArrow(painter, ring, 280, 150, width);
    return pixmap;
}
