#pragma once

#include "pavlune/printing/named_printer.h"
#include "pavlune/printing/print_outcome.h"
#include "pavlune/printing/receipt_parameters.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QThread>
#include <QTimer>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace receipt
{

// The settings one job prints with, read on the window thread when the job's turn comes.
struct PrintJobSettings {
    QString printerName;
    ReceiptSettingsTexts texts;
    NamedPrinter printer;  // a named printer's whole settings (its connection above all)
    double screenDpi = 96; // the screen texts are measured on, as the layout expects
};

struct PrintQueueLimits {
    qint64 capBytes = 32 * 1024 * 1024; // job texts waiting, beyond which new jobs are refused
    int retryDelayMs = 500;             // between tries of a job the spooler refused
    int giveUpMs = 60000;               // refusals for this long give the job up
    int spooledBoundMs = 120000;        // a job the spooler holds longer has timed out (it stays there)
    int spoolerPollMs = 250;            // between questions to the spooler about the jobs it holds
};

// One try of a job on the printing thread, by whatever drives the printer.
struct PrintAttempt {
    enum class Kind {
        Spooled,   // the system's spooler took the job; the queue follows it there
        Printed,   // the printer said it finished the job
        NoPrinter, // no installed printer has the name
        Refused,   // the spooler refused the job for now: tried again
        Failed,    // the printer cannot print it (reason)
        Error      // the job cannot be laid out or started at all (text)
    } kind = Kind::Error;
    QString text;         // the spooler's refusal, the error's text, or what the printer said
    int spoolerJobId = 0; // the spooler's number for a spooled job
    FailureReason reason = FailureReason::Unknown;
};

// Prints one job's text with its settings; runs on the printing thread and may block there, within
// the bounds of whatever it drives.
using PrintDevice = std::function<PrintAttempt(const QString &jobText, const PrintJobSettings &settings)>;

// The system printer's step: lays the job out for the printer named by the settings and hands it to
// the system's spooler.
PrintAttempt printOnSystemPrinter(const QString &jobText, const PrintJobSettings &settings);

// Asks the spooler how the jobs it took are doing; runs on the printing thread. Returns, for each
// spooler job id it was given, the job's end (Printed or Failed with a reason), or nullopt while
// the spooler still holds it.
struct SpooledJobEnd {
    int spoolerJobId = 0;
    JobState state = JobState::Printed;
    FailureReason reason = FailureReason::None;
    QString detail;
};
using SpoolerFollower =
    std::function<std::vector<SpooledJobEnd>(const QString &printerName, const std::vector<int> &jobIds)>;

// A job waiting in a queue. Jobs of test.myfunc tell the staff of failures in boxes; the page's
// jobs are followed by the page.
struct QueuedJob {
    QString key;
    QString text;
    bool tellsStaff = true;
};

// What the queue asks of the shell; all called on the window thread. The boxes are modal.
struct PrintQueueHooks {
    std::function<PrintJobSettings()> settings;
    std::function<void(const QString &text)> showError;
    std::function<void(const QString &text)> showNotice;
    PrintDevice device;       // empty: the system printer named by the settings
    SpoolerFollower follower; // empty: a spooled job counts as printed, as the spooler took it
};

// The page's receipts on their way to the printer. Taking a job costs the caller nothing: jobs
// print one at a time, in the order they came, on a printing thread of their own, so the window
// thread (and with it the page, whose calls wait for that thread) never waits for a printer. A
// job the spooler refuses is kept and tried again; receipts that finally cannot be printed are
// counted and the user is told once. While a box of the queue is open nothing more is printed
// and nothing is lost.
class PrintQueue : public QObject
{
    Q_OBJECT
public:
    explicit PrintQueue(PrintQueueHooks hooks, PrintQueueLimits limits = {}, QObject *parent = nullptr);
    ~PrintQueue() override;

    // Takes a job and returns at once; a job beyond the memory cap is refused with one error (and
    // ends as failed: refused). The first form is a job of test.myfunc under a key of the queue's own.
    void add(const QString &jobText);
    bool add(QueuedJob job);

    // Shows a notice to the staff in the queue's turn with its other boxes.
    void tellStaff(const QString &notice);

    // Runs work on the printing thread, after what is there already, and then the continuation it
    // returns on the window thread: for asking the printer about itself between jobs.
    void onPrintingThread(std::function<std::function<void()>()> work);

    // Jobs taken and not finished yet, the one printing included.
    int waiting() const { return static_cast<int>(m_jobs.size()); }
    qint64 waitingBytes() const { return m_waitingBytes; }
    // Receipts that would be lost if the shell ended now: jobs waiting and failures not told yet.
    int unprinted() const { return static_cast<int>(m_jobs.size()) + m_failed; }

Q_SIGNALS:
    // A job left the queue: accepted by the spooler, given up, stopped by an error, or had no printer.
    void jobFinished();
    // A job's turn came: it is on its way to the printer.
    void jobPrinting(const QString &key);
    // The spooler took a job; its end comes later.
    void jobSpooled(const QString &key, int spoolerJobId);
    // A job's one final outcome.
    void jobEnded(const QString &key, receipt::JobState state, receipt::FailureReason reason,
                  const QString &detail);

private:
    using Attempt = PrintAttempt;
    struct SpooledJob {
        QString key;
        QString printerName;
        int spoolerJobId = 0;
        QElapsedTimer since;
    };
    struct Message {
        bool error = false;
        QString text;
    };

    void schedulePump(int delayMs);
    void pump();
    void dispatch();
    void finished(const Attempt &attempt);
    void popJob();
    void tellFailures();
    void followSpooled();
    void spooledEnded(const std::vector<SpooledJobEnd> &ends);

    PrintQueueHooks m_hooks;
    PrintQueueLimits m_limits;
    std::deque<QueuedJob> m_jobs;
    std::vector<SpooledJob> m_spooled;
    bool m_following = false; // a question about the spooled jobs is on the printing thread
    qint64 m_myfuncJobs = 0;
    qint64 m_waitingBytes = 0;
    PrintJobSettings m_headSettings;
    bool m_headTaken = false;   // the head job's settings are read
    bool m_printing = false;    // the head job is on the printing thread
    bool m_boxOpen = false;     // one of the queue's boxes runs its own event loop
    bool m_overCap = false;     // jobs are being refused for the cap; told once
    bool m_givingUp = false;    // a job was given up; the others get one try each
    int m_failed = 0;           // receipts given up and not yet told
    qint64 m_finishedJobs = 0;  // jobs finished since the start: the head job is number m_finishedJobs + 1
    int m_headTries = 0;        // tries of the head job so far
    QElapsedTimer m_refused;    // running while the head job is being refused
    QElapsedTimer m_retryClock; // running while the head job waits for its retry
    std::deque<Message> m_messages;
    QTimer m_timer;
    QTimer m_followTimer;
    QThread m_thread;
    std::unique_ptr<QObject> m_printer; // lives on m_thread
};

} // namespace receipt
