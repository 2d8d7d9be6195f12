/*
 * Builds the PrinterPool the shell prints through and publishes it to the page's print API. take
 * admits the page message only from the main browser on a trusted origin and queues its job as a
 * staff job. The constructor opens the journal before setting the named printers and publishing
 * the pool, then counts the jobs an earlier run left unfinished.
 */
#include "pavlune/page/print_intake.h"

#include "layers/browser/chromium.h"
#include "layers/browser/origin_policy.h"
#include "layers/ui/application.h"
#include "pavlune/page/page_bridge.h"
#include "pavlune/page/page_print_api.h"
#include "pavlune/printing/named_printer_settings.h"
#include "pavlune/printing/print_queue.h"
#include "pavlune/printing/print_queue_rules.h"
#include "pavlune/printing/printer_devices.h"
#include "pavlune/printing/printer_pool.h"
#include "pavlune/printing/receipt_printer_settings.h"
#include "pavlune/window/message_boxes.h"

#include <QUrl>
#include <QWidget>

// The pool is parented to this intake and the intake to owner, so both go with the window. Errors
// are shown application-wide, and notices appear over owner.
PrintIntake::PrintIntake(receipt::ReceiptPrinterSettings &settings, QWidget *owner)
    : QObject(owner), m_pool(new receipt::PrinterPool(
                          settings,
                          receipt::shellPrinterHooks(
                              [](const QString &text) { Application::showError(text); },
                              [owner](const QString &text) { message_boxes::showNotice(owner, text); }),
                          receipt::PrintJournal::defaultPath(), receipt::PrintQueueLimits{}, this))
{
    setObjectName(QStringLiteral("printIntake"));
    m_pool->openJournal();
    m_pool->setNamedPrinters(receipt::loadNamedPrinters());
    // From here on the page's quorvel.printing calls reach this pool instead of answering
    // "unavailable".
    PagePrintHandler::setPool(m_pool);
    // Receipts that a crash, a kill or a power cut kept from printing are told once, never printed
    // again by themselves: the staff know which orders to check.
    if (const int interrupted = m_pool->interruptedStaffJobs(); interrupted > 0)
        m_pool->receiptQueue()->tellStaff(receipt::print_queue::interruptedNotice(interrupted));
}

receipt::PrintQueue *PrintIntake::queue() const
{
    return m_pool->receiptQueue();
}

// Uses the default limits' capBytes, the same limits the pool is built with.
qint64 PrintIntake::maxJobChars()
{
    return receipt::print_queue::maxJobChars(receipt::PrintQueueLimits{}.capBytes);
}

bool PrintIntake::take(int browserId, int mainBrowserId, const QString &mainFrameUrl,
                       const TCefProcessMessage &message)
{
    // Other messages return false so other handlers can take them.
    if (message.name != pageMessageName)
        return false;
    // A matching message from another browser or an untrusted page is dropped, and take still
    // returns false.
    if (browserId != mainBrowserId || !origin_policy::isTrusted(QUrl(mainFrameUrl), m_trustedOrigins))
        return false;
    // Only the first argument is used; page_bridge also sends a second.
    m_pool->addStaffJob(message.arguments.value(0));
    return true;
}
