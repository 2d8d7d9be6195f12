#include "pavlune/printing/receipt_escpos.h"

#include "pavlune/printing/receipt_render.h"

namespace receipt
{

QByteArray escposReceipt(const std::vector<DrawOp> &ops, const PrinterMetrics &printer, escpos::CutMode cut)
{
    QByteArray commands = escpos::initialize();
    const QByteArray end = escpos::cut(cut);
    renderReceiptBands(
        ops, printer, escpos::rasterBandRows, [&](const QImage &band, int top, int pageHeight) {
            // A long receipt is a megabyte: it goes into one buffer of the size it will have.
            if (top == 0)
                commands.reserve(commands.size() + escpos::rasterImageBytes({band.width(), pageHeight}) +
                                 end.size());
            escpos::appendRasterImage(commands, band);
        });
    commands += end;
    return commands;
}

} // namespace receipt
