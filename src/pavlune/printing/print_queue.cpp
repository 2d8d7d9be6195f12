/*
 * Prints receipt jobs one at a time on a worker thread while all queue state stays on the queue's
 * own thread. add appends a job within a byte limit, and a single-shot timer runs pump, which
 * first shows any waiting staff message and otherwise dispatches the head job to a helper object
 * living in m_thread. The result returns as a queued call to finished, which pops the job, retries
 * a refusal after a delay or gives up, and emits jobEnded. Jobs the spooler took can be followed
 * by a second timer that asks the follower hook on the same worker thread until the spooler
 * reports their end or a time limit passes.
 */
#include "pavlune/printing/print_queue.h"

#include "pavlune/printing/print_queue_rules.h"
#include "pavlune/printing/receipt_print.h"
#include "pavlune/printing/text_width_mm.h"

#include <QLoggingCategory>
#include <algorithm>
#include <exception>
#include <map>

namespace receipt
{

namespace
{
// Receipts are logged by their place in the run and their size, never by what they say.
Q_LOGGING_CATEGORY(lcPrint, "quorvel.print")
} // namespace

PrintAttempt printOnSystemPrinter(const QString &jobText, const PrintJobSettings &settings)
{
    const double screenDpi = settings.screenDpi;
    // Width is measured at the DPI taken on the queue's thread, captured by value since this runs
    // on the printing thread.
    const ReceiptResult result = PrintReceipt(
        settings.printerName, settings.texts, jobText,
        [screenDpi](const QString &text, int size) { return textWidthMmAt(text, size, screenDpi); });
    PrintAttempt attempt;
    // Accepted becomes Spooled, Refused stays Refused, and any other outcome counts as no printer;
    // the refusal text and spooler number travel along.
    attempt.kind = result.outcome == ReceiptOutcome::Accepted  ? PrintAttempt::Kind::Spooled
                   : result.outcome == ReceiptOutcome::Refused ? PrintAttempt::Kind::Refused
                                                               : PrintAttempt::Kind::NoPrinter;
    attempt.text = result.refusal;
    attempt.spoolerJobId = result.spoolerJobId;
    return attempt;
}

PrintQueue::PrintQueue(PrintQueueHooks hooks, PrintQueueLimits limits, QObject *parent)
    : QObject(parent), m_hooks(std::move(hooks)), m_limits(limits), m_printer(std::make_unique<QObject>())
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &PrintQueue::pump);
    m_followTimer.setInterval(m_limits.spoolerPollMs);
    connect(&m_followTimer, &QTimer::timeout, this, &PrintQueue::followSpooled);
    m_thread.setObjectName(QStringLiteral("receipt printing"));
    m_printer->moveToThread(&m_thread);
    m_thread.start();
}

PrintQueue::~PrintQueue()
{
    // The worker's event loop stops after its current work, and the destructor waits for that.
    m_thread.quit();
    m_thread.wait();
}

void PrintQueue::add(const QString &jobText)
{
    // Keys are receipt-1, receipt-2 and so on, counted per queue; a refusal is already reported
    // through jobEnded.
    add(QueuedJob{QStringLiteral("receipt-%1").arg(++m_myfuncJobs), jobText, true});
}

bool PrintQueue::add(QueuedJob job)
{
    const qint64 bytes = print_queue::jobBytes(job.text);
    // A refused job never enters the queue. Staff see the queue-full error once per streak:
    // m_overCap is set by the first refusal and cleared by the next accepted job that tells staff.
    if (!print_queue::admitsJob(m_waitingBytes, bytes, m_limits.capBytes)) {
        qCWarning(lcPrint) << "receipt of" << bytes << "bytes refused: the queue holds" << m_waitingBytes
                           << "bytes of its limit of" << m_limits.capBytes;
        if (job.tellsStaff && !m_overCap) {
            m_messages.push_back({true, print_queue::queueFullError(m_limits.capBytes)});
            m_overCap = true;
        }
        schedulePump(0);
        Q_EMIT jobEnded(job.key, JobState::Failed, FailureReason::Refused,
                        QStringLiteral("the receipts waiting fill the queue"));
        return false;
    }
    if (job.tellsStaff)
        m_overCap = false;
    m_jobs.push_back(std::move(job));
    m_waitingBytes += bytes;
    // The number is the job's place in the run: 7 finished and 3 waiting with this one logs
    // receipt 10.
    qCInfo(lcPrint) << "receipt" << m_finishedJobs + static_cast<qint64>(m_jobs.size()) << "taken:" << bytes
                    << "bytes," << m_jobs.size() << "waiting";
    schedulePump(0);
    return true;
}

void PrintQueue::tellStaff(const QString &notice)
{
    m_messages.push_back({false, notice});
    schedulePump(0);
}

void PrintQueue::onPrintingThread(std::function<std::function<void()>()> work)
{
    QMetaObject::invokeMethod(
        m_printer.get(),
        [this, work = std::move(work)] {
            // work runs on the printing thread; the function it returns, if any, runs afterwards
            // on the queue's thread.
            std::function<void()> then = work();
            if (then)
                QMetaObject::invokeMethod(this, std::move(then), Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

void PrintQueue::schedulePump(int delayMs)
{
    // The earlier request wins: with a retry due in 800 ms, a 0 ms request restarts the timer at
    // 0, and pump then waits out the rest itself.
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
        // The message leaves the list before its box opens; m_boxOpen marks the time the hook
        // holds control, so a pump run meanwhile returns at once.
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
        // Failure counts are told only once the queue is empty or a print succeeds.
        tellFailures();
        return;
    }
    if (m_retryClock.isValid() && m_retryClock.elapsed() < m_limits.retryDelayMs) {
        // Waits out the rest of the delay, e.g. a 2000 ms delay with 1500 ms passed re-arms for
        // 500 ms.
        schedulePump(static_cast<int>(m_limits.retryDelayMs - m_retryClock.elapsed()));
        return;
    }
    dispatch();
}

void PrintQueue::dispatch()
{
    // Settings are read at a job's first try and kept for its retries, and jobPrinting is sent
    // once per job; the screen DPI is read again on every try.
    if (!m_headTaken) {
        m_headSettings = m_hooks.settings();
        m_headTaken = true;
        Q_EMIT jobPrinting(m_jobs.front().key);
    }
    m_retryClock.invalidate();
    m_printing = true;
    ++m_headTries;
    const QString jobText = m_jobs.front().text;
    PrintJobSettings settings = m_headSettings;
    settings.screenDpi = screenDotsPerInch();
    const PrintDevice device = m_hooks.device;
    QMetaObject::invokeMethod(
        m_printer.get(),
        [this, jobText, settings, device] {
            Attempt attempt;
            try {
                // The device hook, when set, replaces the system printer. Exceptions become Error
                // attempts, so finished always runs and m_printing is cleared.
                attempt = device ? device(jobText, settings) : printOnSystemPrinter(jobText, settings);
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
    const QueuedJob &head = m_jobs.front();
    // Key and flag are copied because popJob destroys the head that head refers to.
    const QString key = head.key;
    const bool tellsStaff = head.tellsStaff;
    switch (attempt.kind) {
    case Attempt::Kind::Spooled:
    case Attempt::Kind::Printed:
        if (attempt.kind == Attempt::Kind::Spooled)
            qCInfo(lcPrint).noquote() << "receipt" << number << "printed on" << printer << "as spooler job"
                                      << attempt.spoolerJobId << "after" << m_headTries << "tries";
        else
            qCInfo(lcPrint).noquote() << "receipt" << number << "printed on" << printer << "after"
                                      << m_headTries << "tries" << attempt.text;
        // A success ends the streak of refusals, so the next one gets the whole give-up period.
        m_refused.invalidate();
        popJob();
        if (attempt.kind == Attempt::Kind::Spooled) {
            Q_EMIT jobSpooled(key, attempt.spoolerJobId);
            // Only with a follower and a positive spooler number is the job followed; otherwise
            // spooling counts as printed at once.
            if (m_hooks.follower && attempt.spoolerJobId > 0) {
                m_spooled.push_back({key, printer, attempt.spoolerJobId, {}});
                m_spooled.back().since.start();
                if (!m_followTimer.isActive())
                    m_followTimer.start();
            } else {
                Q_EMIT jobEnded(key, JobState::Printed, FailureReason::None, QString());
            }
        } else {
            Q_EMIT jobEnded(key, JobState::Printed, FailureReason::None, attempt.text);
        }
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
        // An unknown printer ends the job without a staff message.
        Q_EMIT jobEnded(key, JobState::Failed, FailureReason::UnknownPrinter, QString());
        break;
    case Attempt::Kind::Error:
        qCWarning(lcPrint).noquote() << "receipt" << number << "not printed on" << printer << "-"
                                     << attempt.text;
        popJob();
        // An error reaches staff at once as its own error box; a Failed attempt only adds to the
        // counted notice.
        if (tellsStaff)
            m_messages.push_back({true, attempt.text});
        Q_EMIT jobEnded(key, JobState::Failed, FailureReason::Refused, attempt.text);
        break;
    case Attempt::Kind::Failed:
        qCWarning(lcPrint).noquote() << "receipt" << number << "not printed on" << printer << "-"
                                     << failureReasonName(attempt.reason) << attempt.text;
        popJob();
        if (tellsStaff)
            ++m_failed;
        Q_EMIT jobEnded(key, JobState::Failed, attempt.reason, attempt.text);
        break;
    case Attempt::Kind::Refused:
        // The refusal clock starts at the first refusal of a streak and runs across jobs until a
        // success or tellFailures clears it.
        if (!m_refused.isValid())
            m_refused.start();
        if (print_queue::retriesRefusedJob(m_refused.elapsed(), m_limits.giveUpMs, m_givingUp)) {
            qCInfo(lcPrint).noquote() << "receipt" << number << "refused by" << printer << "on try"
                                      << m_headTries << "- trying again:" << attempt.text;
            m_retryClock.start();
            schedulePump(m_limits.retryDelayMs);
            // Returning skips the schedulePump(0) below; the head stays queued for another try
            // after the delay.
            return;
        }
        qCWarning(lcPrint).noquote() << "receipt" << number << "given up after" << m_headTries << "tries on"
                                     << printer << "-" << attempt.text;
        // Later refusals are judged with this flag until a success or tellFailures clears it.
        m_givingUp = true;
        if (tellsStaff)
            ++m_failed;
        popJob();
        Q_EMIT jobEnded(key, JobState::Failed, FailureReason::Refused, attempt.text);
        break;
    }
    // Starts the next job or shows the next message.
    schedulePump(0);
}

// The spooler is asked on the printing thread, between jobs, never beside one.
void PrintQueue::followSpooled()
{
    // Only one poll runs at a time. Ids are grouped per printer so the follower is called once for
    // each printer.
    if (m_following || m_spooled.empty())
        return;
    std::map<QString, std::vector<int>> byPrinter;
    for (const SpooledJob &job : m_spooled)
        byPrinter[job.printerName].push_back(job.spoolerJobId);
    m_following = true;
    const SpoolerFollower follower = m_hooks.follower;
    QMetaObject::invokeMethod(
        m_printer.get(),
        [this, follower, byPrinter] {
            std::vector<SpooledJobEnd> ends;
            for (const auto &[printer, ids] : byPrinter) {
                std::vector<SpooledJobEnd> some = follower(printer, ids);
                ends.insert(ends.end(), some.begin(), some.end());
            }
            QMetaObject::invokeMethod(
                this, [this, ends] { spooledEnded(ends); }, Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

void PrintQueue::spooledEnded(const std::vector<SpooledJobEnd> &ends)
{
    m_following = false;
    for (auto job = m_spooled.begin(); job != m_spooled.end();) {
        // Followed jobs are matched to reported ends by spooler number alone.
        const auto end = std::find_if(ends.begin(), ends.end(), [&](const SpooledJobEnd &one) {
            return one.spoolerJobId == job->spoolerJobId;
        });
        if (end != ends.end()) {
            qCInfo(lcPrint).noquote()
                << "spooler job" << job->spoolerJobId << "on" << job->printerName
                << "ended:" << jobStateName(end->state) << failureReasonName(end->reason) << end->detail;
            Q_EMIT jobEnded(job->key, end->state, end->reason, end->detail);
            // A job the spooler reported ends with the spooler's state; one past spooledBoundMs
            // ends as timed out; the rest wait for the next poll.
            job = m_spooled.erase(job);
        } else if (job->since.elapsed() >= m_limits.spooledBoundMs) {
            // The job stays with the spooler, which may still print it; the shell stops waiting.
            qCWarning(lcPrint).noquote() << "spooler job" << job->spoolerJobId << "on" << job->printerName
                                         << "still not printed after" << job->since.elapsed() << "ms";
            Q_EMIT jobEnded(job->key, JobState::Failed, FailureReason::TimedOut,
                            QStringLiteral("the spooler still holds job %1").arg(job->spoolerJobId));
            job = m_spooled.erase(job);
        } else {
            ++job;
        }
    }
    // The timer stops when nothing is followed; finished starts it again.
    if (m_spooled.empty())
        m_followTimer.stop();
}

void PrintQueue::popJob()
{
    // Subtracting with the same jobBytes as add brings the count back to 0 when the queue empties.
    m_waitingBytes -= print_queue::jobBytes(m_jobs.front().text);
    m_jobs.pop_front();
    ++m_finishedJobs;
    // Tries and settings are reset for the next head; jobFinished is sent for every job leaving
    // the queue, whatever its result.
    m_headTries = 0;
    m_headTaken = false;
    m_retryClock.invalidate();
    Q_EMIT jobFinished();
}

void PrintQueue::tellFailures()
{
    if (m_failed == 0)
        return;
    // One notice tells the whole count; clearing the refusal state gives the next refusal the
    // whole give-up period again.
    m_messages.push_back({false, print_queue::failureNotice(m_failed)});
    m_failed = 0;
    m_givingUp = false;
    m_refused.invalidate();
    schedulePump(0);
}

} // namespace receipt
