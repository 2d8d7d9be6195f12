/*
 * Paints laid-out draw ops in black and measures the page height they need. opFont is shared by
 * both, so each op is measured in the same font it is drawn in.
 */
#include "pavlune/printing/receipt_drawing.h"

#include <QFont>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <algorithm>

namespace receipt
{

namespace
{

QFont opFont(const DrawOp &op)
{
    QFont font(op.face);
    // A size of 0 or less keeps the face's default size.
    if (op.pointSize > 0)
        font.setPointSize(op.pointSize);
    font.setBold(op.bold);
    font.setStrikeOut(op.strikeOut);
    return font;
}

} // namespace

void drawReceipt(QPainter &painter, const std::vector<DrawOp> &ops)
{
    painter.setPen(Qt::black);
    for (const DrawOp &op : ops) {
        painter.setFont(opFont(op));
        // The layout places the top of the text cell; Qt draws from the baseline.
        painter.drawText(QPointF(op.x, op.y + QFontMetricsF(painter.font(), painter.device()).ascent()),
                         op.text);
    }
}

int receiptHeight(const std::vector<DrawOp> &ops, const QPaintDevice &device)
{
    int height = 0;
    for (const DrawOp &op : ops)
        height = std::max(height, op.y + textLineHeight(op, device));
    return height;
}

int textLineHeight(const DrawOp &op, const QPaintDevice &device)
{
    return QFontMetrics(opFont(op), &device).height();
}

} // namespace receipt
