#pragma once

#include "layers/log/log_rules.h"

#include <QByteArray>
#include <QString>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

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

    // A line as it is, ending in a line feed.
    void append(QByteArray line);
    // A message, made a line (log_rules::formatLine) on the writer's thread: the caller pays for
    // nothing but the copy.
    void append(qint64 msecsSinceEpoch, QtMsgType type, const char *category, const QString &message);
    // Waits until everything queued so far has been written (or given up).
    void flush();
    // Ends the thread after writing what is queued; later lines are ignored.
    void stop();

private:
    struct Entry {
        bool ready = false; // line holds the whole line; else the message's parts make it
        QByteArray line;
        qint64 msecsSinceEpoch = 0;
        QtMsgType type = QtInfoMsg;
        QByteArray category;
        QString message;
    };

    void queue(Entry entry, qint64 bytes);
    void run();
    void write(const QByteArray &lines);
    bool openFile();

    const QString m_path;
    const Limits m_limits;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_written;
    std::vector<Entry> m_pending;
    qint64 m_pendingBytes = 0;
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
