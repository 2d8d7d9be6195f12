#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class QWidget;
struct TCefProcessMessage;

namespace receipt
{
class PrintQueue;
class PrinterPool;
class ReceiptPrinterSettings;
} // namespace receipt

// Where the page's print calls reach the shell. Jobs are taken only from the web application
// itself, the main browser on a trusted page (the runtime lets no other call through; this keeps
// the rule where the jobs arrive too). The page's calls wait for the window thread, so a job is
// only queued here: the receipt printer's queue prints it later, in call order, with the settings
// it is handed, and tells the user, over owner, about receipts that cannot be printed. The page's
// own print API reaches the same printers, and the named ones, through the pool made here.
class PrintIntake : public QObject
{
    Q_OBJECT
public:
    PrintIntake(receipt::ReceiptPrinterSettings &settings, QWidget *owner);

    void setTrustedOrigins(const QStringList &origins) { m_trustedOrigins = origins; }

    // The longest job text a page may send: the queue could never take a longer one.
    static qint64 maxJobChars();

    // True when message is the page's print call from the main browser on a trusted page; its
    // job is then queued.
    bool take(int browserId, int mainBrowserId, const QString &mainFrameUrl,
              const TCefProcessMessage &message);

    receipt::PrintQueue *queue() const;
    receipt::PrinterPool *pool() const { return m_pool; }

private:
    receipt::PrinterPool *m_pool;
    QStringList m_trustedOrigins;
};
