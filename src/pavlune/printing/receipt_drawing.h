#pragma once

#include "pavlune/printing/receipt_layout.h"

#include <QPainter>
#include <vector>

namespace receipt
{

// Draws the laid-out texts with the painter's origin at the top-left corner of the printable area.
void drawReceipt(QPainter &painter, const std::vector<DrawOp> &ops);

// The lowest dot any text reaches: the height a page must have to hold the receipt.
int receiptHeight(const std::vector<DrawOp> &ops, const QPaintDevice &device);

// The height of one text's line on the device, in dots.
int textLineHeight(const DrawOp &op, const QPaintDevice &device);

} // namespace receipt
