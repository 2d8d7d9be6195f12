/*
 * Runs every printer the shell prints on: the receipt printer's queue (empty name), one queue for
 * each named printer in m_queues, and a test-page queue made on first use. Page and staff jobs are
 * written to the journal before they are queued; the queues' signals go through updateJob, which
 * rewrites the record and emits jobChanged. openJournal must succeed before submit takes jobs, and
 * setNamedPrinters must run before a named printer can be found. Condition reads and drawer pulses
 * run on a queue's printing thread and return a closure that applies the answer.
 */
#include "pavlune/printing/printer_pool.h"

#include "pavlune/printing/print_queue_rules.h"
#include "pavlune/printing/receipt_printer_settings.h"

#include <QDateTime>
#include <QLoggingCategory>
#include <QPointer>
#include <QUuid>
#include <algorithm>

namespace receipt
{

namespace
{
Q_LOGGING_CATEGORY(lcPool, "quorvel.print")

qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// Any value outside the three cases gives an empty name.
QString connectionName(PrinterConnection connection)
{
    switch (connection) {
    case PrinterConnection::System:
        return QStringLiteral("system");
    case PrinterConnection::Tcp:
        return QStringLiteral("tcp");
    case PrinterConnection::UsbDevice:
        return QStringLiteral("usb");
    }
    return QString();
}
// A named printer's step: through its spooler, or directly when it is a thermal printer.
PrintDevice namedPrinterDevice(PrintDevice thermal)
{
    // Built for each named or test-page queue; the thermal hook is copied into the closure, so a
    // later change to m_hooks does not reach queues already made.
    return [thermal = std::move(thermal)](const QString &jobText, const PrintJobSettings &settings) {
        if (settings.printer.connection == PrinterConnection::System)
            return printOnSystemPrinter(jobText, settings);
        // With no thermal hook, a network or USB printer fails at once as Offline instead of being
        // tried.
        if (!thermal)
            return PrintAttempt{PrintAttempt::Kind::Failed, QStringLiteral("no thermal printing"), 0,
                                FailureReason::Offline};
        return thermal(jobText, settings);
    };
}
} // namespace

PrinterPool::PrinterPool(ReceiptPrinterSettings &receiptPrinter, PrinterPoolHooks hooks,
                         const QString &journalPath, PrintQueueLimits limits, QObject *parent)
    : QObject(parent), m_receiptPrinter(receiptPrinter), m_hooks(std::move(hooks)), m_journal(journalPath),
      m_limits(limits), m_runId(QUuid::createUuid().toString(QUuid::Id128).left(12))
{
    // The receipt queue has an empty name, so its settings hook reads the receipt printer's
    // settings again for every job.
    m_receiptQueue = makeQueue(QString());
}

// The staff chose to end the shell with these jobs waiting (the close question asked them): they
// end now, as interrupted, so the next start lists them to the page without telling the staff again.
PrinterPool::~PrinterPool()
{
    // A journal that never opened holds nothing of this run to end.
    if (!m_journalOpen)
        return;
    const qint64 now = nowMs();
    // Each record is a copy, so it can be changed and written back.
    for (JobRecord job : m_journal.unfinished()) {
        if (job.finished())
            continue;
        job.state = JobState::Failed;
        job.reason = FailureReason::Interrupted;
        job.finishedMs = now;
        // A failed write is only logged, since the shell is ending either way.
        if (!m_journal.write(job))
            qCWarning(lcPool).noquote() << m_journal.error();
    }
}

bool PrinterPool::openJournal()
{
    m_journalOpen = m_journal.open(nowMs());
    if (!m_journalOpen)
        qCCritical(lcPool).noquote() << m_journal.error() << "- the page's print jobs are refused";
    return m_journalOpen;
}

int PrinterPool::interruptedStaffJobs() const
{
    int count = 0;
    // Only staff jobs with no spooler id are counted: a job the spooler had already taken may
    // still have printed.
    for (const JobRecord &job : m_journal.interruptedAtOpen())
        if (job.source == JobSource::Myfunc && job.spoolerJobId == 0)
            ++count;
    return count;
}

PrintQueue *PrinterPool::makeQueue(const QString &name)
{
    PrintQueueHooks queueHooks;
    if (name.isEmpty()) {
        queueHooks.settings = [this] { return m_receiptPrinter.jobSettings(); };
    } else {
        // The printer is looked up by name when each job starts, so settings changed by
        // setNamedPrinters apply to the next job; a queue whose entry is gone gets default
        // settings.
        queueHooks.settings = [this, name] {
            const auto found = m_queues.find(name);
            if (found == m_queues.end())
                return PrintJobSettings{};
            PrintJobSettings settings;
            settings.printer = found->second.printer;
            settings.printerName = settings.printer.systemPrinter;
            settings.texts = settings.printer.texts;
            return settings;
        };
        queueHooks.device = namedPrinterDevice(m_hooks.thermalDevice);
    }
    queueHooks.showError = m_hooks.showError;
    queueHooks.showNotice = m_hooks.showNotice;
    queueHooks.follower = m_hooks.follower;
    auto *queue = new PrintQueue(std::move(queueHooks), m_limits, this);
    // Each queue's signals feed the journal record of the same key; keys the journal does not hold
    // are skipped in updateJob.
    connect(queue, &PrintQueue::jobPrinting, this, [this](const QString &key) {
        updateJob(key, [](JobRecord &job) { job.state = JobState::Printing; });
    });
    connect(queue, &PrintQueue::jobSpooled, this, [this](const QString &key, int spoolerJobId) {
        updateJob(key, [spoolerJobId](JobRecord &job) { job.spoolerJobId = spoolerJobId; });
    });
    connect(queue, &PrintQueue::jobEnded, this, &PrinterPool::jobEnded);
    return queue;
}

void PrinterPool::setNamedPrinters(const std::vector<NamedPrinter> &printers)
{
    m_named = printers;
    for (auto entry = m_queues.begin(); entry != m_queues.end();) {
        // First pass: a printer missing from the new list loses its queue only when that queue is
        // empty; otherwise it stays in m_queues, still reachable by queueOf, until a later call
        // finds it empty.
        const bool kept = std::any_of(printers.begin(), printers.end(), [&](const NamedPrinter &printer) {
            return printer.name == entry->first;
        });
        // A removed printer's queue goes once its receipts are through.
        if (!kept && entry->second.queue->waiting() == 0) {
            entry->second.queue->deleteLater();
            entry = m_queues.erase(entry);
        } else {
            ++entry;
        }
    }
    for (const NamedPrinter &printer : printers) {
        // A printer with an empty name gets no queue, because the empty name means the receipt
        // printer in queueOf.
        if (printer.name.isEmpty())
            continue;
        auto found = m_queues.find(printer.name);
        if (found == m_queues.end()) {
            Named named;
            named.printer = printer;
            m_queues.emplace(printer.name, named);
            // The entry is in place before its queue is made; the queue's settings hook looks it
            // up by name.
            m_queues[printer.name].queue = makeQueue(printer.name);
        } else if (!(found->second.printer == printer)) {
            // For two printers of one name the later one wins, since the second finds the first's
            // entry and overwrites it. A changed printer's old condition no longer applies, so it
            // reads as unknown until refreshConditions answers.
            found->second.printer = printer;
            found->second.conditionKnown = false;
        }
    }
    refreshConditions();
}

// Jobs are listed in the order they were taken: no two of a run share a creation time.
qint64 PrinterPool::createdNow()
{
    // Two calls in the same millisecond 1000 give 1000 and 1001, and a clock set back still gives
    // a later value than the last.
    m_lastCreatedMs = std::max(nowMs(), m_lastCreatedMs + 1);
    return m_lastCreatedMs;
}

QString PrinterPool::newStaffKey()
{
    // The counter is raised before use, so the first key of a run ends in "-1".
    return QStringLiteral("myfunc-%1-%2").arg(m_runId).arg(++m_staffJobs);
}

void PrinterPool::addStaffJob(const QString &jobText)
{
    JobRecord job;
    job.key = newStaffKey();
    job.source = JobSource::Myfunc;
    job.createdMs = createdNow();
    // test.myfunc prints whatever the journal can do: printing is the till's first job.
    if (m_journalOpen && !m_journal.write(job))
        qCWarning(lcPool).noquote() << m_journal.error();
    m_receiptQueue->add(QueuedJob{job.key, jobText, true});
}

void PrinterPool::printTestPage(const NamedPrinter &printer)
{
    // The test-page queue is made on the first test page and has no follower, and its signals are
    // not connected, so nothing of it reaches the journal.
    if (!m_testPageQueue) {
        PrintQueueHooks hooks;
        // Each test page reads the printer it was asked for when its turn comes.
        hooks.settings = [this] {
            PrintJobSettings settings;
            if (!m_testPagePrinters.empty()) {
                // m_testPagePrinters holds one printer per waiting test page in order, so popping
                // the front matches the printer to the job now starting; an empty deque gives
                // default settings.
                settings.printer = m_testPagePrinters.front();
                m_testPagePrinters.pop_front();
            }
            settings.printerName = settings.printer.systemPrinter;
            settings.texts = settings.printer.texts;
            return settings;
        };
        hooks.device = namedPrinterDevice(m_hooks.thermalDevice);
        hooks.showError = m_hooks.showError;
        hooks.showNotice = m_hooks.showNotice;
        m_testPageQueue = new PrintQueue(std::move(hooks), m_limits, this);
    }
    m_testPagePrinters.push_back(printer);
    // The key reuses the staff counter, so test-page keys stay unique within the run.
    m_testPageQueue->add(
        QueuedJob{QStringLiteral("test-page-%1").arg(newStaffKey()), print_queue::testPageDocument(), true});
}

PrinterPool::Submitted PrinterPool::submit(const QString &key, const QString &printer, const QString &jobText)
{
    Submitted answer;
    answer.job.key = key;
    answer.job.printer = printer;
    // Checks run in this order: a bad key or closed journal fails before the journal is read, and
    // a known key returns its stored record without printing again.
    if (!journal::isValidKey(key)) {
        answer.error = QStringLiteral("invalid-key");
        return answer;
    }
    if (!m_journalOpen) {
        answer.error = QStringLiteral("journal-unavailable");
        return answer;
    }
    if (const JobRecord *known = m_journal.find(key)) {
        answer.job = *known;
        return answer;
    }
    PrintQueue *queue = queueOf(printer);
    // Taken before the queue check so an unknown-printer answer is created and finished at the
    // same time.
    answer.job.createdMs = createdNow();
    if (!queue) {
        // An unknown name fails at once and is not kept: the same key may print once the printer exists.
        answer.job.state = JobState::Failed;
        answer.job.reason = FailureReason::UnknownPrinter;
        answer.job.finishedMs = answer.job.createdMs;
        return answer;
    }
    // The record is written before the job is queued, so a job that fails to be kept is never
    // printed.
    if (!m_journal.write(answer.job)) {
        qCWarning(lcPool).noquote() << m_journal.error();
        answer.error = QStringLiteral("journal-unavailable");
        return answer;
    }
    qCInfo(lcPool).noquote() << "page job" << key << "taken for"
                             << (printer.isEmpty() ? QStringLiteral("the receipt printer") : printer);
    queue->add(QueuedJob{key, jobText, false});
    // Read back so the answer carries any change the queue's signals wrote during add.
    if (const JobRecord *now = m_journal.find(key))
        answer.job = *now;
    return answer;
}

bool PrinterPool::dismiss(const QString &key)
{
    const JobRecord *known = m_journal.find(key);
    // Only finished jobs can be dismissed; an unknown or running key gives false.
    if (!known || !known->finished())
        return false;
    JobRecord changed = *known;
    changed.dismissed = true;
    return m_journal.write(changed);
}

PrintQueue *PrinterPool::queueOf(const QString &printer) const
{
    if (printer.isEmpty())
        return m_receiptQueue;
    const auto found = m_queues.find(printer);
    return found == m_queues.end() ? nullptr : found->second.queue;
}

void PrinterPool::updateJob(const QString &key, const std::function<void(JobRecord &)> &change)
{
    const JobRecord *known = m_journal.find(key);
    if (!known)
        return;
    JobRecord changed = *known;
    change(changed);
    // A change that alters nothing is neither written nor signalled. A write that fails is logged,
    // but the signal still goes out.
    if (changed == *known)
        return;
    if (!m_journal.write(changed))
        qCWarning(lcPool).noquote() << m_journal.error();
    Q_EMIT jobChanged(changed);
}

void PrinterPool::jobEnded(const QString &key, JobState state, FailureReason reason, const QString &detail)
{
    if (!detail.isEmpty())
        qCInfo(lcPool).noquote() << "job" << key << jobStateName(state) << failureReasonName(reason) << "-"
                                 << detail;
    updateJob(key, [&](JobRecord &job) {
        job.state = state;
        // Any state but Failed records reason None, so a reason from a queue never sticks to a job
        // that did not fail.
        job.reason = state == JobState::Failed ? reason : FailureReason::None;
        job.finishedMs = nowMs();
    });
}

QJsonArray PrinterPool::printers() const
{
    QJsonArray list;
    // The receipt printer always comes first, with an empty name and "system" connection.
    QJsonObject receiptPrinter{{QStringLiteral("name"), QString()},
                               {QStringLiteral("connection"), QStringLiteral("system")},
                               {QStringLiteral("receiptPrinter"), true},
                               {QStringLiteral("waiting"), m_receiptQueue->waiting()}};
    list.append(receiptPrinter);
    for (const NamedPrinter &printer : m_named) {
        const auto found = m_queues.find(printer.name);
        // Printers without a queue, such as one with an empty name, are left out.
        if (found == m_queues.end())
            continue;
        QJsonObject entry{{QStringLiteral("name"), printer.name},
                          {QStringLiteral("connection"), connectionName(printer.connection)},
                          {QStringLiteral("receiptPrinter"), false},
                          {QStringLiteral("waiting"), found->second.queue->waiting()}};
        if (found->second.conditionKnown)
            entry.insert(QStringLiteral("state"),
                         QJsonArray::fromStringList(conditionNames(found->second.condition)));
        else
            entry.insert(QStringLiteral("state"), QJsonArray{QStringLiteral("unknown")});
        list.append(entry);
    }
    return list;
}

void PrinterPool::refreshConditions()
{
    if (!m_hooks.conditionOf)
        return;
    for (auto &[name, named] : m_queues) {
        // The printer and the hook are copied so the printing thread touches none of the pool's
        // members.
        const NamedPrinter printer = named.printer;
        const auto conditionOf = m_hooks.conditionOf;
        QPointer<PrinterPool> pool(this);
        named.queue->onPrintingThread([pool, printer, conditionOf]() -> std::function<void()> {
            const PrinterCondition condition = conditionOf(printer);
            return [pool, printer, condition] {
                // The QPointer drops the answer if the pool is gone by then.
                if (!pool)
                    return;
                const auto found = pool->m_queues.find(printer.name);
                // An answer for a printer since removed or changed is dropped, so a read of the
                // old settings never marks the new ones as known.
                if (found == pool->m_queues.end() || !(found->second.printer == printer))
                    return;
                found->second.condition = condition;
                found->second.conditionKnown = true;
            };
        });
    }
}

bool PrinterPool::openDrawer(const QString &printer, QString *error)
{
    const auto found = m_queues.find(printer);
    // The receipt printer has no entry in m_queues, so it and a missing openDrawer hook both
    // answer unknown-printer.
    if (found == m_queues.end() || !m_hooks.openDrawer) {
        if (error)
            *error = QStringLiteral("unknown-printer");
        return false;
    }
    const NamedPrinter named = found->second.printer;
    const auto openDrawer = m_hooks.openDrawer;
    QPointer<PrinterPool> pool(this);
    found->second.queue->onPrintingThread([pool, named, openDrawer]() -> std::function<void()> {
        const FailureReason reason = openDrawer(named);
        return [pool, named, reason] {
            if (pool)
                Q_EMIT pool->drawerOpened(named.name, reason);
        };
    });
    // True only means the pulse was queued on the printer's thread; its result comes through
    // drawerOpened.
    return true;
}

int PrinterPool::unprinted() const
{
    // The test-page queue is not counted: its pages are not receipts.
    int count = m_receiptQueue->unprinted();
    for (const auto &[name, named] : m_queues)
        count += named.queue->waiting();
    return count;
}

} // namespace receipt
