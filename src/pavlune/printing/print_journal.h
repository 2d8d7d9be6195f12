#pragma once

#include "pavlune/printing/print_outcome.h"

#include <QFile>
#include <QString>
#include <map>
#include <optional>
#include <vector>

namespace receipt
{

// Where a job came from: the page's print API, under a key the page chose, or test.myfunc, under
// a key the shell makes.
enum class JobSource { Page, Myfunc };

// One receipt job as the journal keeps it: never the receipt's contents.
struct JobRecord {
    QString key;
    QString printer; // the page's name of the printer; empty for the receipt printer
    JobSource source = JobSource::Page;
    JobState state = JobState::Waiting;
    FailureReason reason = FailureReason::None;
    qint64 createdMs = 0;    // since the epoch
    qint64 finishedMs = 0;   // 0 while the job is not finished
    int spoolerJobId = 0;    // the system spooler's number, once it took the job
    bool earlierRun = false; // the job was taken by an earlier run of the shell
    bool dismissed = false;  // the page no longer wants an interrupted job listed

    bool finished() const { return state == JobState::Printed || state == JobState::Failed; }
    bool operator==(const JobRecord &) const = default;
};

namespace journal
{
// One line of the journal: a job as it stands now. Later lines of the same key replace earlier ones.
QByteArray encodeLine(const JobRecord &job);
// Nullopt for a line that is no record: a line cut short by a crash, or anything else unreadable.
std::optional<JobRecord> decodeLine(const QByteArray &line);

// The jobs the lines describe, the last line of each key winning.
std::map<QString, JobRecord> replay(const QByteArray &contents);

// What an earlier run left unfinished becomes a failure: interrupted, never printed again by
// itself. Returns the jobs that changed.
std::vector<JobRecord> interruptUnfinished(std::map<QString, JobRecord> &jobs, qint64 nowMs);

// The newest jobs kept when the journal is written anew, beyond which the oldest finished ones go.
constexpr std::size_t keptJobs = 100000;
// Keys the page may choose: 1 to 200 characters.
constexpr int maxKeyChars = 200;
bool isValidKey(const QString &key);
} // namespace journal

// The journal of receipt jobs in the user's state folder: every job is written, durably, before
// the page hears that it was taken, and again when it ends, so that a key is printed at most once
// across reloads, crashes and power cuts, and a job an earlier run left unfinished is reported as
// interrupted instead of printed again.
class PrintJournal
{
public:
    explicit PrintJournal(QString path = defaultPath());

    // $QUORVEL_STATE_DIR/print-journal.jsonl, else Quorvel/print-journal.jsonl in the user's data
    // folder, beside what the programs accepted.
    static QString defaultPath();

    // Reads the journal and marks what an earlier run left unfinished as interrupted (written
    // back). False when the journal cannot be read or written; the error says why.
    bool open(qint64 nowMs);
    const QString &error() const { return m_error; }

    // The jobs of an earlier run found unfinished at open.
    const std::vector<JobRecord> &interruptedAtOpen() const { return m_interrupted; }

    const JobRecord *find(const QString &key) const;

    // Writes the job as it stands now and keeps it; false when the journal cannot be written
    // (the disk is full, the folder is gone).
    bool write(const JobRecord &job);

    // Jobs not finished, and jobs interrupted in an earlier run that the page has not dismissed.
    std::vector<JobRecord> unfinished() const;

    const QString &path() const { return m_path; }

private:
    bool append(const QByteArray &line);
    bool rewrite();

    QString m_path;
    QString m_error;
    QFile m_file;
    bool m_needsNewline = false; // a write failed part way: the next record starts on a line of its own
    std::map<QString, JobRecord> m_jobs;
    std::vector<JobRecord> m_interrupted;
};

} // namespace receipt
