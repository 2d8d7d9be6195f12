#pragma once

#include "layers/log/log_rules.h"

#include <QByteArray>
#include <QString>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

class QFile;

// Writes log lines into a rotating file on a thread of its own. append() only queues: a slow or
// full disk never holds up the thread that logs. Lines beyond the pending limit are dropped and
// their number written down later; a folder or file that cannot be written costs the lines,
// nothing else.
class LogWriter
{
public:
    struct Limits {
        qint64 maxFileBytes = log_rules::maxFileBytes;
        int keptFiles = log_rules::keptFiles;
        qint64 maxPendingBytes = log_rules::maxPendingBytes;
    };

    // path: the current log file; the folder is made when the first line is written.
    explicit LogWriter(const QString &path, Limits limits);
    LogWriter(const QString &path) : LogWriter(path, Limits{}) {}
    // Writes what is queued, then ends the thread.
    ~LogWriter();
    LogWriter(const LogWriter &) = delete;
    LogWriter &operator=(const LogWriter &) = delete;

    void append(QByteArray line);
    // Waits until everything queued so far has been written (or given up).
    void flush();
    // Ends the thread after writing what is queued; later lines are ignored.
    void stop();

private:
    void run();
    void write(const QByteArray &lines);
    bool openFile();

    const QString m_path;
    const Limits m_limits;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_written;
    QByteArray m_pending;
    qint64 m_dropped = 0;        // lines dropped since the last note of it
    quint64 m_queuedBatches = 0; // batches handed to the writing thread
    quint64 m_doneBatches = 0;   // of those, written or given up
    bool m_stopping = false;
    bool m_stopped = false;
    // Used by the writing thread only.
    QFile *m_file = nullptr;
    qint64 m_fileBytes = 0;
    std::thread m_thread;
};
