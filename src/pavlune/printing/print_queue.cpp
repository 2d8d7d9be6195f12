#include "pavlune/printing/print_queue.h"

#include "pavlune/printing/print_queue_rules.h"
#include "pavlune/printing/receipt_print.h"
#include "pavlune/printing/text_width_mm.h"

#include <QLoggingCategory>
#include <exception>

namespace receipt
{

namespace
{
// Receipts are logged by their place in the run and their size, never by what they say.
Q_LOGGING_CATEGORY(lcPrint, "quorvel.print")
} // namespace

PrintQueue::PrintQueue(PrintQueueHooks hooks, PrintQueueLimits limits, QObject *parent)
    : QObject(parent), m_hooks(std::move(hooks)), m_limits(limits), m_printer(std::make_unique<QObject>())
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &PrintQueue::pump);
    m_thread.setObjectName(QStringLiteral("receipt printing"));
    m_printer->moveToThread(&m_thread);
    m_thread.start();
}

PrintQueue::~PrintQueue()
{
    m_thread.quit();
    m_thread.wait();
}

void PrintQueue::add(const QString &jobText)
{
    const qint64 bytes = print_queue::jobBytes(jobText);
    if (!print_queue::admitsJob(m_waitingBytes, bytes, m_limits.capBytes)) {
        qCWarning(lcPrint) << "receipt of" << bytes << "bytes refused: the queue holds" << m_waitingBytes
                           << "bytes of its limit of" << m_limits.capBytes;
        if (!m_overCap)
            m_messages.push_back({true, print_queue::queueFullError(m_limits.capBytes)});
        m_overCap = true;
        schedulePump(0);
        return;
    }
    m_overCap = false;
    m_jobs.push_back(jobText);
    m_waitingBytes += bytes;
    qCInfo(lcPrint) << "receipt" << m_finishedJobs + static_cast<qint64>(m_jobs.size()) << "taken:" << bytes
                    << "bytes," << m_jobs.size() << "waiting";
    schedulePump(0);
}

void PrintQueue::schedulePump(int delayMs)
{
    if (!m_timer.isActive() || m_timer.remainingTime() > delayMs)
        m_timer.start(delayMs);
}

// Runs from the event loop only; the guards keep it from starting a job inside one of its own
// boxes or beside a job still printing.
void PrintQueue::pump()
{
    if (m_boxOpen || m_printing)
        return;
    if (!m_messages.empty()) {
        const Message message = m_messages.front();
        m_messages.pop_front();
        m_boxOpen = true;
        if (message.error)
            m_hooks.showError(message.text);
        else
            m_hooks.showNotice(message.text);
        m_boxOpen = false;
        schedulePump(0);
        return;
    }
    if (m_jobs.empty()) {
        tellFailures();
        return;
    }
    if (m_retryClock.isValid() && m_retryClock.elapsed() < m_limits.retryDelayMs) {
        schedulePump(static_cast<int>(m_limits.retryDelayMs - m_retryClock.elapsed()));
        return;
    }
    dispatch();
}

void PrintQueue::dispatch()
{
    if (!m_headTaken) {
        m_headSettings = m_hooks.settings();
        m_headTaken = true;
    }
    m_retryClock.invalidate();
    m_printing = true;
    ++m_headTries;
    const QString jobText = m_jobs.front();
    const PrintJobSettings settings = m_headSettings;
    const double screenDpi = screenDotsPerInch();
    QMetaObject::invokeMethod(
        m_printer.get(),
        [this, jobText, settings, screenDpi] {
            Attempt attempt;
            try {
                const ReceiptResult result = PrintReceipt(settings.printerName, settings.texts, jobText,
                                                          [screenDpi](const QString &text, int size) {
                                                              return textWidthMmAt(text, size, screenDpi);
                                                          });
                attempt.kind = result.outcome == ReceiptOutcome::Accepted  ? Attempt::Kind::Accepted
                               : result.outcome == ReceiptOutcome::Refused ? Attempt::Kind::Refused
                                                                           : Attempt::Kind::NoPrinter;
                attempt.text = result.refusal;
                attempt.spoolerJobId = result.spoolerJobId;
            } catch (const std::exception &error) {
                attempt = {Attempt::Kind::Error, QString::fromUtf8(error.what())};
            } catch (...) {
                attempt = {Attempt::Kind::Error, QStringLiteral("Unknown error")};
            }
            QMetaObject::invokeMethod(
                this, [this, attempt] { finished(attempt); }, Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

void PrintQueue::finished(const Attempt &attempt)
{
    m_printing = false;
    const qint64 number = m_finishedJobs + 1;
    const QString &printer = m_headSettings.printerName;
    switch (attempt.kind) {
    case Attempt::Kind::Accepted:
        qCInfo(lcPrint).noquote() << "receipt" << number << "printed on" << printer << "as spooler job"
                                  << attempt.spoolerJobId << "after" << m_headTries << "tries";
        m_refused.invalidate();
        popJob();
        // The printer takes jobs again: what was given up before is told now.
        m_givingUp = false;
        tellFailures();
        break;
    case Attempt::Kind::NoPrinter:
        // Without a printer chosen the shell prints nothing, as it always did.
        if (printer.trimmed().isEmpty())
            qCInfo(lcPrint) << "receipt" << number << "not printed: no receipt printer chosen";
        else
            qCWarning(lcPrint).noquote() << "receipt" << number << "not printed: no printer named" << printer;
        popJob();
        break;
    case Attempt::Kind::Error:
        qCWarning(lcPrint).noquote() << "receipt" << number << "not printed on" << printer << "-"
                                     << attempt.text;
        popJob();
        m_messages.push_back({true, attempt.text});
        break;
    case Attempt::Kind::Refused:
        if (!m_refused.isValid())
            m_refused.start();
        if (print_queue::retriesRefusedJob(m_refused.elapsed(), m_limits.giveUpMs, m_givingUp)) {
            qCInfo(lcPrint).noquote() << "receipt" << number << "refused by" << printer << "on try"
                                      << m_headTries << "- trying again:" << attempt.text;
            m_retryClock.start();
            schedulePump(m_limits.retryDelayMs);
            return;
        }
        qCWarning(lcPrint).noquote() << "receipt" << number << "given up after" << m_headTries << "tries on"
                                     << printer << "-" << attempt.text;
        m_givingUp = true;
        ++m_failed;
        popJob();
        break;
    }
    schedulePump(0);
}

void PrintQueue::popJob()
{
    m_waitingBytes -= print_queue::jobBytes(m_jobs.front());
    m_jobs.pop_front();
    ++m_finishedJobs;
    m_headTries = 0;
    m_headTaken = false;
    m_retryClock.invalidate();
    Q_EMIT jobFinished();
}

void PrintQueue::tellFailures()
{
    if (m_failed == 0)
        return;
    m_messages.push_back({false, print_queue::failureNotice(m_failed)});
    m_failed = 0;
    m_givingUp = false;
    m_refused.invalidate();
    schedulePump(0);
}

} // namespace receipt
