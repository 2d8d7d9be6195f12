#pragma once

#include "layers/http/download_batch.h"
#include "layers/http/http_client.h"
#include "update/run_plan.h"

#include <QList>
#include <QSet>
#include <QString>
#include <functional>
#include <optional>

// One run of the updater's button over the planned files: each is downloaded in order into one
// batch, the bytes are counted, and at the end the files that arrived whole are put in place
// together. The window sees the run through two hooks and the counters; the run writes its own
// log lines.
class DownloadRun
{
public:
    struct Setup {
        QString fileHost;                                // for the log's line on where the files come from
        qint64 totalSize = 0;                            // TotalSize of the list
        int fileStallMs = 0;                             // inactivity bound of each file's transfer
        std::function<qint64()> clock;                   // EpochSeconds
        std::function<void(qint64 announced)> workBegin; // after ExpectedSize is renewed
        std::function<void(qint64 received)> work;       // after Elapsed and LastWorkCount are renewed
    };

    DownloadRun(const QList<run_plan::PlannedFile> &plan, Setup setup);
    DownloadRun(const DownloadRun &) = delete;
    DownloadRun &operator=(const DownloadRun &) = delete;

    // Downloads every planned file in order, until the last one or a stop(); nothing is put in
    // place yet.
    void downloadAll();
    // Puts in place what arrived whole, also after a stop(), and returns the rows that failed.
    QSet<int> commit();
    // The window is closing: the waiting transfer ends and no further file is fetched.
    void stop();

    bool stopped() const { return m_stopped; }
    qint64 startTime() const { return m_startTime; }
    qint64 elapsed() const { return m_elapsed; }
    qint64 expectedSize() const { return m_expectedSize; }
    qint64 bytesDone() const { return m_bytesDone; }
    qint64 lastWorkCount() const { return m_lastWorkCount; }
    // Bytes that came over the wire in this run, every try counted (the figures count the files'
    // decoded bytes instead).
    qint64 bytesFetched() const { return m_bytesFetched; }

private:
    // A file waiting in the batch: its row and what its transfer took, for the log.
    struct Staged {
        int row;
        http::Result transfer;
        qint64 ms;
    };

    // One file into the batch by the best way that works (a patch, the compressed copy, the full
    // file); false when none brought it whole and as the list says.
    bool fetchFile(const run_plan::PlannedFile &file);
    // The target already holds the listed bytes: counted as arrived, nothing fetched.
    void countInPlace(const run_plan::PlannedFile &file);
    // One way into the batch; false when it did not arrive whole and as the list says.
    bool DownloadToFile(const run_plan::PlannedFile &file, const run_plan::Source &source);

    const QList<run_plan::PlannedFile> m_plan;
    const Setup m_setup;
    http::DownloadBatch m_batch;
    QList<Staged> m_staged;
    QSet<int> m_failedRows;
    http::Result m_lastTransfer; // of the last DownloadToFile, for the run's log
    qint64 m_lastTransferMs = 0;
    qint64 m_startTime = 0;
    qint64 m_elapsed = 0;
    qint64 m_expectedSize = 0;
    qint64 m_bytesDone = 0;
    qint64 m_lastWorkCount = 0;
    qint64 m_bytesFetched = 0;
    // The digest of the target's bytes before the run fetched anything; nullopt when there are none.
    std::optional<QByteArray> m_currentSha256;
    bool m_stopped = false;
};
