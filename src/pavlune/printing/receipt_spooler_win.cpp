#include "pavlune/printing/receipt_spooler.h"

#include <QPainter>
#include <QPrinter>
#include <stdexcept>

namespace receipt
{

// The Windows engine spools as it ends the document and reports a refused document there.
SpoolResult spoolDocument(QPrinter &printer, const std::function<void(QPainter &)> &draw)
{
    QPainter painter;
    if (!painter.begin(&printer))
        throw std::runtime_error(QStringLiteral("The printer %1 cannot start a print job")
                                     .arg(printer.printerName())
                                     .toStdString());
    draw(painter);
    if (painter.end())
        return {true, QString()};
    return {false, QStringLiteral("the spooler did not take the document")};
}

} // namespace receipt
