#pragma once

#include "pavlune/printing/receipt_parameters.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QThread>
#include <QTimer>
#include <deque>
#include <functional>
#include <memory>

namespace receipt
{

// The settings one job prints with, read on the window thread when the job's turn comes.
struct PrintJobSettings {
    QString printerName;
    ReceiptSettingsTexts texts;
};

struct PrintQueueLimits {
    qint64 capBytes = 32 * 1024 * 1024; // job texts waiting, beyond which new jobs are refused
    int retryDelayMs = 500;             // between tries of a job the spooler refused
    int giveUpMs = 60000;               // refusals for this long give the job up
};

// What the queue asks of the shell; all called on the window thread. The boxes are modal.
struct PrintQueueHooks {
    std::function<PrintJobSettings()> settings;
    std::function<void(const QString &text)> showError;
    std::function<void(const QString &text)> showNotice;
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

    // Takes a job and returns at once; a job beyond the memory cap is refused with one error.
    void add(const QString &jobText);

    // Jobs taken and not finished yet, the one printing included.
    int waiting() const { return static_cast<int>(m_jobs.size()); }
    qint64 waitingBytes() const { return m_waitingBytes; }
    // Receipts that would be lost if the shell ended now: jobs waiting and failures not told yet.
    int unprinted() const { return static_cast<int>(m_jobs.size()) + m_failed; }

Q_SIGNALS:
    // A job was accepted by the spooler, given up, stopped by an error, or had no printer.
    void jobFinished();

private:
    // What became of one try of the head job on the printing thread.
    struct Attempt {
        enum class Kind { Accepted, NoPrinter, Refused, Error } kind = Kind::Error;
        QString text;         // the spooler's refusal or the error's text
        int spoolerJobId = 0; // the spooler's number for an accepted job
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

    PrintQueueHooks m_hooks;
    PrintQueueLimits m_limits;
    std::deque<QString> m_jobs;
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
    QThread m_thread;
    std::unique_ptr<QObject> m_printer; // lives on m_thread
};

} // namespace receipt
