#include "pavlune/printing/receipt_spooler.h"

#include <QDir>
#include <QPageLayout>
#include <QPainter>
#include <QPrinter>
#include <QTemporaryFile>
#include <cups/cups.h>
#include <stdexcept>
#include <vector>

namespace receipt
{

// Qt's CUPS engine submits the document itself and drops the spooler's answer, so a refused job
// would vanish without a word. The document is drawn by the same engine into a file instead (a
// name without ".pdf" keeps the printer's own engine, page and resolution), then submitted here
// with the options the engine would give, and the job id tells whether CUPS took it.
SpoolResult spoolDocument(QPrinter &printer, const std::function<void(QPainter &)> &draw)
{
    QTemporaryFile file(QDir::tempPath() + QStringLiteral("/pavlune-receipt-XXXXXX.prn"));
    if (!file.open())
        throw std::runtime_error(QStringLiteral("The printer %1 cannot start a print job: no temporary file")
                                     .arg(printer.printerName())
                                     .toStdString());
    file.close();
    printer.setOutputFileName(file.fileName());

    QPainter painter;
    if (!painter.begin(&printer))
        throw std::runtime_error(QStringLiteral("The printer %1 cannot start a print job")
                                     .arg(printer.printerName())
                                     .toStdString());
    draw(painter);
    if (!painter.end())
        return {false, QStringLiteral("the document could not be written")};

    const QByteArray media = printer.pageLayout().pageSize().key().toLocal8Bit();
    std::vector<cups_option_t> options{{const_cast<char *>("media"), const_cast<char *>(media.constData())},
                                       {const_cast<char *>("sides"), const_cast<char *>("one-sided")}};
    // An instance ("queue/instance") only chooses options; jobs go to the queue itself.
    const QByteArray queue = printer.printerName().section(QLatin1Char('/'), 0, 0).toLocal8Bit();
    const int job = cupsPrintFile(queue.constData(), QFile::encodeName(file.fileName()).constData(),
                                  printer.docName().toLocal8Bit().constData(),
                                  static_cast<int>(options.size()), options.data());
    if (job > 0)
        return {true, QString(), job};
    return {false, QString::fromLocal8Bit(cupsLastErrorString()), 0};
}

} // namespace receipt
