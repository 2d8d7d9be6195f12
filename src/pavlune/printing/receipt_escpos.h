#pragma once

#include "layers/escpos/escpos_commands.h"
#include "pavlune/printing/receipt_layout.h"

#include <QByteArray>
#include <vector>

namespace receipt
{

// What a thermal printer is sent for one laid-out receipt: initialize, the page at the printer's
// dots as raster bands, the cut. The same bytes as escpos::rasterImage of renderReceiptImage, drawn
// band by band so that a long receipt is never held whole.
QByteArray escposReceipt(const std::vector<DrawOp> &ops, const PrinterMetrics &printer, escpos::CutMode cut);

} // namespace receipt
