#pragma once

#include "pavlune/printing/receipt_layout.h"

#include <QImage>
#include <functional>
#include <vector>

namespace receipt
{

// A receipt on a white page as wide as the printer's physical page and as long as its texts
// reach, at the printer's resolution.
QImage renderReceiptImage(const std::vector<DrawOp> &ops, const PrinterMetrics &printer);

// The same page in bands of at most bandRows rows, top to bottom, each drawn into one image used
// again for the next: a long receipt is never held whole. Each band is handed to take, with its
// first row and the page's height, before the next is drawn. The bands put together are the image
// of renderReceiptImage, dot for dot.
void renderReceiptBands(const std::vector<DrawOp> &ops, const PrinterMetrics &printer, int bandRows,
                        const std::function<void(const QImage &band, int top, int pageHeight)> &take);

// The same page as a one-page PDF; false when the file cannot be written.
bool renderReceiptPdf(const QString &path, const std::vector<DrawOp> &ops, const PrinterMetrics &printer);

} // namespace receipt
