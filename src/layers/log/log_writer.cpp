/*
 * Queues log lines under one mutex and writes them to a rotating file on a thread of its own.
 * append() hands entries to queue(), which limits the pending bytes and wakes the thread; run()
 * takes the whole pending vector as one batch, makes the lines without the lock held and gives
 * them to write(), which splits them into runs that fit the file and rotates between runs. flush()
 * waits on the batch counters, and stop() drains the queue, joins the thread and frees the file;
 * until that join, only the writing thread touches m_file and m_fileBytes.
 */
#include "layers/log/log_writer.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

LogWriter::LogWriter(const QString &path, Limits limits) : m_path(path), m_limits(limits)
{
    // Started in the body, after every member is built, because run() takes m_mutex at once.
    m_thread = std::thread([this] { run(); });
}

LogWriter::~LogWriter()
{
    stop();
}

void LogWriter::append(QByteArray line)
{
    // The size is taken before the move empties line.
    const qint64 bytes = line.size();
    Entry entry;
    entry.ready = true;
    entry.line = std::move(line);
    queue(std::move(entry), bytes);
}

void LogWriter::append(qint64 msecsSinceEpoch, QtMsgType type, const char *category, const QString &message)
{
    Entry entry;
    entry.msecsSinceEpoch = msecsSinceEpoch;
    entry.type = type;
    entry.category = category;
    entry.message = message;
    // About what the line will take: the text in UTF-8 at most three bytes a character, the rest.
    queue(std::move(entry), 3 * message.size() + 64);
}

void LogWriter::queue(Entry entry, qint64 bytes)
{
    std::lock_guard lock(m_mutex);
    if (m_stopping)
        return;
    // A line that would push the total past the limit is dropped whole; run() reports the count
    // after the next batch it writes.
    if (m_pendingBytes + bytes > m_limits.maxPendingBytes) {
        ++m_dropped;
        return;
    }
    const bool wasEmpty = m_pending.empty();
    m_pending.push_back(std::move(entry));
    m_pendingBytes += bytes;
    // Only the change from empty wakes the writer: it takes the whole vector each time, so lines
    // pushed meanwhile join the same batch.
    if (wasEmpty)
        m_wake.notify_one();
}

void LogWriter::flush()
{
    std::unique_lock lock(m_mutex);
    if (m_stopped)
        return;
    // The batches already handed over, plus the one the pending lines will form. Example: 5 handed
    // over, 4 done, lines pending: target 6.
    const quint64 target = m_queuedBatches + (m_pending.empty() ? 0 : 1);
    m_wake.notify_one();
    // m_stopped also ends the wait, so a flush after the thread has ended does not hang.
    m_written.wait(lock, [&] { return m_doneBatches >= target || m_stopped; });
}

void LogWriter::stop()
{
    {
        std::lock_guard lock(m_mutex);
        // A second call, such as the destructor after an explicit stop(), returns here and does
        // not join twice.
        if (m_stopping)
            return;
        m_stopping = true;
    }
    m_wake.notify_one();
    m_thread.join();
    delete m_file;
    m_file = nullptr;
}

void LogWriter::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return !m_pending.empty() || m_dropped > 0 || m_stopping; });
        // The loop ends only with nothing pending and no drop to report, so stopping still writes
        // what was queued.
        if (m_pending.empty() && m_dropped == 0 && m_stopping)
            break;
        std::vector<Entry> entries;
        // The swap leaves m_pending empty for appenders while formatting and writing run unlocked.
        entries.swap(m_pending);
        m_pendingBytes = 0;
        const qint64 dropped = m_dropped;
        m_dropped = 0;
        ++m_queuedBatches;
        lock.unlock();
        QByteArray lines;
        for (const Entry &entry : entries) {
            if (entry.ready)
                lines += entry.line;
            else
                lines += log_rules::formatLine(QDateTime::fromMSecsSinceEpoch(entry.msecsSinceEpoch, Qt::UTC),
                                               entry.type, entry.category.constData(), entry.message);
        }
        if (dropped > 0)
            lines += log_rules::formatLine(
                QDateTime::currentDateTimeUtc(), QtWarningMsg, "quorvel.log",
                QStringLiteral("%1 lines dropped: the log could not keep up").arg(dropped));
        write(lines);
        lock.lock();
        // Counted even when write() gave up, so flush() always returns.
        ++m_doneBatches;
        m_written.notify_all();
    }
    m_stopped = true;
    m_written.notify_all();
}

bool LogWriter::openFile()
{
    // The same QFile is reopened after a close for a write error or a rotation.
    if (m_file && m_file->isOpen())
        return true;
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    if (!m_file)
        m_file = new QFile(m_path);
    if (!m_file->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        return false;
    // The size of an existing file counts toward its limit, so a restart appends to it.
    m_fileBytes = m_file->size();
    return true;
}

// Lines go to the file in the largest runs that still let each file end below its size, so that
// a batch costs one write, not one per line.
void LogWriter::write(const QByteArray &lines)
{
    qsizetype start = 0;
    while (start < lines.size()) {
        if (!openFile())
            return; // the lines are lost; the next batch tries again
        qsizetype end = start;
        while (end < lines.size()) {
            qsizetype next = lines.indexOf('\n', end);
            next = next < 0 ? lines.size() : next + 1;
            // The run grows by whole lines while the file, the run so far and the next line stay
            // within the limit; a tail without a line feed counts as one line.
            if (log_rules::needsRotation(m_fileBytes + (end - start), next - end, m_limits.maxFileBytes))
                break;
            end = next;
        }
        // end equals start when the first line does not fit: nothing is written, and the file
        // rotates first.
        if (end > start) {
            const qint64 written = m_file->write(lines.constData() + start, end - start);
            if (written < 0) {
                // Closed so that the next batch reopens it; the rest of this batch is lost.
                m_file->close();
                return;
            }
            m_fileBytes += written;
            start = end;
        }
        if (start < lines.size()) {
            m_file->close();
            // Oldest first, so each target is already free; the remove is needed because
            // QFile::rename does not overwrite.
            for (const auto &[from, to] : log_rules::rotationRenames(m_path, m_limits.keptFiles)) {
                QFile::remove(to);
                QFile::rename(from, to);
            }
            // A file that could not be moved aside starts again empty: the log stays bounded.
            if (QFile::exists(m_path))
                QFile::resize(m_path, 0);
        }
    }
}
