/*
 * Lets the shell end at once when no receipt is waiting, and otherwise asks the user, one question
 * at a time.
 */
#include "pavlune/window/close_policy.h"

#include "pavlune/printing/print_queue_rules.h"
#include "pavlune/printing/printer_pool.h"
#include "pavlune/window/message_boxes.h"

#include <QScopeGuard>

bool ClosePolicy::mayEnd()
{
    const int waiting = m_printers.unprinted();
    if (waiting == 0)
        return true;
    if (m_asking)
        return false;
    m_asking = true;
    // The guard clears the flag however the question ends, so a later request asks again.
    const auto asked = qScopeGuard([this] { m_asking = false; });
    return message_boxes::askQuestion(m_owner, receipt::print_queue::unprintedOnExitQuestion(waiting));
}
