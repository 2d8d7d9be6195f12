#pragma once

#include "pavlune/printing/named_printer.h"
#include "pavlune/printing/print_journal.h"
#include "pavlune/printing/print_queue.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <deque>
#include <map>
#include <memory>
#include <vector>

namespace receipt
{

class ReceiptPrinterSettings;

// What the shell asks of the staff and the disk for the printers; all called on the window thread.
struct PrinterPoolHooks {
    std::function<void(const QString &text)> showError;
    std::function<void(const QString &text)> showNotice;
    // Drives a thermal printer (the job's settings carry the printer); system printers print through
    // their spooler.
    PrintDevice thermalDevice;
    // Asks the spooler about jobs it took; empty: a spooled job counts as printed.
    SpoolerFollower follower;
    // Reads a printer's condition on its printing thread.
    std::function<PrinterCondition(const NamedPrinter &printer)> conditionOf;
    // Opens the drawer of a printer on its printing thread: None when the pulse went out.
    std::function<FailureReason(const NamedPrinter &printer)> openDrawer;
};

// Every printer the page may name, each with a queue and a printing thread of its own, so a dead
// or slow printer never holds another's receipts, and the journal that makes each key print at
// most once. The receipt printer (the settings window's printer) takes test.myfunc's jobs and the
// page's jobs that name no printer.
class PrinterPool : public QObject
{
    Q_OBJECT
public:
    PrinterPool(ReceiptPrinterSettings &receiptPrinter, PrinterPoolHooks hooks, const QString &journalPath,
                PrintQueueLimits limits = {}, QObject *parent = nullptr);
    ~PrinterPool() override;

    // Opens the journal; jobs an earlier run left unfinished are interrupted. False when the
    // journal cannot be used: test.myfunc still prints, the page's API refuses jobs.
    bool openJournal();
    // test.myfunc's jobs that an earlier run left unprinted, for the one notice to the staff.
    int interruptedStaffJobs() const;

    // The printers the page may name; a printer whose settings changed gets them for its next job.
    void setNamedPrinters(const std::vector<NamedPrinter> &printers);
    const std::vector<NamedPrinter> &namedPrinters() const { return m_named; }

    // A job of test.myfunc, on the receipt printer.
    void addStaffJob(const QString &jobText);

    // A test page for the staff on a printer as the printer list shows it, saved or not, outside
    // the journal; what fails is told to the staff as the receipt printer's failures are.
    void printTestPage(const NamedPrinter &printer);

    // A job of the page. The answer is the job as the journal holds it: a key given before
    // returns its first job's state and prints nothing. Fails (error set) for a key that is no
    // key, or when the journal cannot be written.
    struct Submitted {
        JobRecord job;
        QString error; // "invalid-key", "journal-unavailable"
    };
    Submitted submit(const QString &key, const QString &printer, const QString &jobText);

    const JobRecord *job(const QString &key) const { return m_journal.find(key); }
    std::vector<JobRecord> unfinished() const { return m_journal.unfinished(); }
    bool dismiss(const QString &key);

    // The printers with their last known condition, the receipt printer first (name "").
    QJsonArray printers() const;
    // Asks every printer for its condition again; the answers come in over the next moments.
    void refreshConditions();

    // Pulses the drawer of a printer; the answer comes with drawerOpened.
    bool openDrawer(const QString &printer, QString *error);

    // Receipts that would be lost if the shell ended now.
    int unprinted() const;
    PrintQueue *receiptQueue() const { return m_receiptQueue; }
    PrintQueue *queueOf(const QString &printer) const;

Q_SIGNALS:
    void jobChanged(const receipt::JobRecord &job);
    void drawerOpened(const QString &printer, receipt::FailureReason reason);

private:
    struct Named {
        NamedPrinter printer;
        PrintQueue *queue = nullptr;
        PrinterCondition condition;
        bool conditionKnown = false;
    };

    PrintQueue *makeQueue(const QString &name);
    void jobEnded(const QString &key, JobState state, FailureReason reason, const QString &detail);
    void updateJob(const QString &key, const std::function<void(JobRecord &)> &change);
    QString newStaffKey();
    qint64 createdNow();

    ReceiptPrinterSettings &m_receiptPrinter;
    PrinterPoolHooks m_hooks;
    PrintJournal m_journal;
    PrintQueueLimits m_limits;
    bool m_journalOpen = false;
    PrintQueue *m_receiptQueue = nullptr;
    PrintQueue *m_testPageQueue = nullptr;
    std::deque<NamedPrinter> m_testPagePrinters; // of the test pages waiting, in order
    std::vector<NamedPrinter> m_named;
    std::map<QString, Named> m_queues;
    QString m_runId;
    qint64 m_staffJobs = 0;
    qint64 m_lastCreatedMs = 0;
};

} // namespace receipt
