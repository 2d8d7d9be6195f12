/*
 * Renders a list of draw operations as a receipt page in one of three ways: one whole image, a run
 * of bands drawn into a single reused image, or a one-page PDF. All three size the page the same
 * way. It is as wide as the printer's physical width, at least one dot, and reaches a quarter inch
 * below the lowest text, at the printer's resolution. The whole-image and PDF paths measure that
 * height with receiptHeight on a one-row image. The band path derives it from textLineHeight per
 * op, and uses the same measure to pick which ops can touch each band.
 */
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

QImage pageImage(const PrinterMetrics &printer, int height)
{
    QImage image(std::max(1, printer.physicalWidth), height, QImage::Format_RGB32);
    // 0.0254 metres to the inch turns dpi into dots per metre; 203 dpi gives qRound(7992.1) =
    // 7992, so point-sized fonts land on the printer's dot grid.
    image.setDotsPerMeterX(qRound(printer.dpiX / 0.0254));
    image.setDotsPerMeterY(qRound(printer.dpiY / 0.0254));
    return image;
}

// The page reaches a quarter inch below the lowest dot of any text.
int pageHeightBelow(int lowestDot, const PrinterMetrics &printer)
{
    // Integer division: at 203 dpi a quarter inch is 50 dots, so a lowest dot of 500 gives a page
    // of 550 rows.
    return std::max(1, lowestDot + printer.dpiY / 4);
}

int pageHeight(const std::vector<DrawOp> &ops, const PrinterMetrics &printer)
{
    // The one-row image is only a paint device carrying the printer's resolution, so that text is
    // measured as it will be drawn.
    return pageHeightBelow(receiptHeight(ops, pageImage(printer, 1)), printer);
}

} // namespace

QImage renderReceiptImage(const std::vector<DrawOp> &ops, const PrinterMetrics &printer)
{
    QImage image = pageImage(printer, pageHeight(ops, printer));
    // A new QImage holds uninitialised pixels, so it is whitened before drawing.
    image.fill(Qt::white);
    QPainter painter(&image);
    drawReceipt(painter, ops);
    return image;
}

void renderReceiptBands(const std::vector<DrawOp> &ops, const PrinterMetrics &printer, int bandRows,
                        const std::function<void(const QImage &band, int top, int pageHeight)> &take)
{
    // The one band image is reused for every band; a bandRows below 1 becomes 1.
    QImage band = pageImage(printer, std::max(1, bandRows));
    // The rows each text may touch: its line, and half a line more each way for glyphs that reach
    // past it.
    std::vector<std::pair<int, int>> reach;
    reach.reserve(ops.size());
    int lowestDot = 0;
    for (const DrawOp &op : ops) {
        const int line = textLineHeight(op, band);
        lowestDot = std::max(lowestDot, op.y + line);
        // With op.y 100 and a line of 30, the op may touch rows 84 up to but not including 146.
        reach.emplace_back(op.y - line / 2 - 1, op.y + line + line / 2 + 1);
    }
    const int height = pageHeightBelow(lowestDot, printer);
    std::vector<DrawOp> texts;
    // The last band may be shorter: a page of 550 rows in bands of 200 gives tops 0, 200 and 400,
    // with 200, 200 and 150 rows.
    for (int top = 0; top < height; top += band.height()) {
        const int rows = std::min(band.height(), height - top);
        texts.clear();
        // An op is drawn into a band only if its reach overlaps the band's rows.
        for (size_t i = 0; i < ops.size(); ++i)
            if (reach[i].second > top && reach[i].first < top + rows)
                texts.push_back(ops[i]);
        band.fill(Qt::white);
        QPainter painter(&band);
        // Shifting by -top puts the page row top at the band's first row.
        painter.translate(0, -top);
        drawReceipt(painter, texts);
        // Painting is ended before the band is handed on, so take sees finished pixels.
        painter.end();
        take(rows == band.height()
                 ? band
                 : QImage(band.constBits(), band.width(), rows, band.bytesPerLine(), band.format()),
             top, height);
    }
}

bool renderReceiptPdf(const QString &path, const std::vector<DrawOp> &ops, const PrinterMetrics &printer)
{
    QPdfWriter writer(path);
    writer.setResolution(printer.dpiY);
    // Dots become millimetres: 576 dots at 203 dpi give 576 × 25.4 / 203 ≈ 72.07 mm.
    const QSizeF size(std::max(1, printer.physicalWidth) * 25.4 / printer.dpiX,
                      pageHeight(ops, printer) * 25.4 / printer.dpiY);
    writer.setPageSize(QPageSize(size, QPageSize::Millimeter));
    // Zero margins put the painter's origin at the page corner, as on the image.
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter painter;
    // begin fails when the writer cannot open the file.
    if (!painter.begin(&writer))
        return false;
    drawReceipt(painter, ops);
    return painter.end();
}

} // namespace receipt
