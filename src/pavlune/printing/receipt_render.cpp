#include "pavlune/printing/receipt_render.h"

#include "pavlune/printing/receipt_drawing.h"

#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <algorithm>

namespace receipt
{

namespace
{

int pageHeight(const std::vector<DrawOp> &ops, const PrinterMetrics &printer)
{
    QImage probe(1, 1, QImage::Format_RGB32);
    probe.setDotsPerMeterX(qRound(printer.dpiX / 0.0254));
    probe.setDotsPerMeterY(qRound(printer.dpiY / 0.0254));
    return std::max(1, receiptHeight(ops, probe) + printer.dpiY / 4);
}

} // namespace

QImage renderReceiptImage(const std::vector<DrawOp> &ops, const PrinterMetrics &printer)
{
    QImage image(std::max(1, printer.physicalWidth), pageHeight(ops, printer), QImage::Format_RGB32);
    image.setDotsPerMeterX(qRound(printer.dpiX / 0.0254));
    image.setDotsPerMeterY(qRound(printer.dpiY / 0.0254));
    image.fill(Qt::white);
    QPainter painter(&image);
    drawReceipt(painter, ops);
    return image;
}

bool renderReceiptPdf(const QString &path, const std::vector<DrawOp> &ops, const PrinterMetrics &printer)
{
    QPdfWriter writer(path);
    writer.setResolution(printer.dpiY);
    const QSizeF size(std::max(1, printer.physicalWidth) * 25.4 / printer.dpiX,
                      pageHeight(ops, printer) * 25.4 / printer.dpiY);
    writer.setPageSize(QPageSize(size, QPageSize::Millimeter));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter painter;
    if (!painter.begin(&writer))
        return false;
    drawReceipt(painter, ops);
    return painter.end();
}

} // namespace receipt
