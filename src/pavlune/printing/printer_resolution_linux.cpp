#include "pavlune/printing/printer_resolution.h"

#include <QProcess>
#include <QRegularExpression>

namespace receipt
{

// Qt prints to CUPS through its PDF engine at a fixed resolution; the driver's own resolution is
// the marked choice of the queue's Resolution option.
int defaultPrinterResolution(const QString &printerName)
{
    QProcess lpoptions;
    lpoptions.start(QStringLiteral("lpoptions"), {QStringLiteral("-p"), printerName, QStringLiteral("-l")});
    if (!lpoptions.waitForFinished(10000) || lpoptions.exitStatus() != QProcess::NormalExit ||
        lpoptions.exitCode() != 0)
        return 0;
    static const QRegularExpression marked(QStringLiteral(R"(^Resolution/[^:]*:.*\*(\d+)(?:x\d+)?dpi\b)"),
                                           QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match =
        marked.match(QString::fromLocal8Bit(lpoptions.readAllStandardOutput()));
    return match.hasMatch() ? match.captured(1).toInt() : 0;
}

} // namespace receipt
