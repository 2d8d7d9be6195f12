#pragma once

#include "pavlune/printing/receipt_layout.h"

#include <QImage>
#include <vector>

namespace receipt
{

// A receipt on a white page as wide as the printer's physical page and as long as its texts
// reach, at the printer's resolution.
QImage renderReceiptImage(const std::vector<DrawOp> &ops, const PrinterMetrics &printer);

// The same page as a one-page PDF; false when the file cannot be written.
bool renderReceiptPdf(const QString &path, const std::vector<DrawOp> &ops, const PrinterMetrics &printer);

} // namespace receipt
