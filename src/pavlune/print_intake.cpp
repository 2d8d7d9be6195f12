/*
 * Feeds one PrintQueue directly. The queue is built with three callbacks: job settings read from
 * the settings object on each call, errors shown by Application and notices shown over owner. take
 * admits the page message only from the main browser on a trusted origin and adds its first
 * argument to the queue.
 */
#include "pavlune/print_intake.h"

#include "layers/browser/chromium.h"
#include "layers/browser/origin_policy.h"
#include "layers/ui/application.h"
#include "pavlune/message_boxes.h"
#include "pavlune/page_bridge.h"
#include "pavlune/printing/print_queue.h"
#include "pavlune/printing/print_queue_rules.h"
#include "pavlune/printing/receipt_printer_settings.h"

#include <QUrl>
#include <QWidget>

// The settings lambda captures by reference, so settings must outlive the queue. Because it reads
// the settings on each call, later changes apply to later jobs.
PrintIntake::PrintIntake(receipt::ReceiptPrinterSettings &settings, QWidget *owner)
    : QObject(owner), m_queue(new receipt::PrintQueue(
                          {[&settings] { return settings.jobSettings(); },
                           [](const QString &text) { Application::showError(text); },
                           [owner](const QString &text) { message_boxes::showNotice(owner, text); }},
                          receipt::PrintQueueLimits{}, this))
{
    setObjectName(QStringLiteral("printIntake"));
}

qint64 PrintIntake::maxJobChars()
{
    return receipt::print_queue::maxJobChars(receipt::PrintQueueLimits{}.capBytes);
}

bool PrintIntake::take(int browserId, int mainBrowserId, const QString &mainFrameUrl,
                       const TCefProcessMessage &message)
{
    // A different message name returns false so that other handlers may take it.
    if (message.name != pageMessageName)
        return false;
    if (browserId != mainBrowserId || !origin_policy::isTrusted(QUrl(mainFrameUrl), m_trustedOrigins))
        return false;
    // Only the first argument is queued; the second one page_bridge sends is ignored.
    m_queue->add(message.arguments.value(0));
    return true;
}
