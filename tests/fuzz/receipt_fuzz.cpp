// Any bytes as a receipt job: the first line is the column-stop text, the rest the document.
// The reader and the layout must answer with texts or an error, never crash or hang.
#include "pavlune/printing/receipt_layout.h"

#include <QLocale>
#include <QString>
#include <cstddef>
#include <cstdint>

namespace
{

double fakeWidth(const QString &text, int size)
{
    return text.size() * static_cast<double>(size) * 0.13;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const qsizetype newline = bytes.indexOf('\n');
    const QString stops = QString::fromUtf8(newline < 0 ? QByteArray() : bytes.left(newline));
    const QString document = QString::fromUtf8(newline < 0 ? bytes : bytes.mid(newline + 1));
    const receipt::PrintParameters parameters{0.0, 0.5, 10, stops};
    const receipt::PrinterMetrics printer{203, 203, 640};
    const receipt::ReceiptLayout layout =
        receipt::layoutReceipt(document, parameters, printer, fakeWidth, QLocale::c());
    if (!layout.ok() && !layout.ops.empty())
        __builtin_trap();
    return 0;
}
