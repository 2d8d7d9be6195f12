/*
 * Keeps receipt jobs in a JSON-lines file, each line a compact object giving the whole state of
 * one key. open reads the file and replays it into a map, the last line of each key winning, turns
 * every job still unfinished into an interrupted failure, rewrites the file with one line per job
 * through QSaveFile, dropping old finished jobs beyond keptJobs, and then opens it for appending.
 * write appends a line and syncs it to disk before the map changes, so the map never holds a state
 * the file lacks. Writes before a successful open fail as not open.
 */
#include "pavlune/printing/print_journal.h"

#include "pavlune/printing/durable_append.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QSaveFile>
#include <QStandardPaths>
#include <algorithm>

namespace receipt
{

namespace
{
Q_LOGGING_CATEGORY(lcJournal, "quorvel.print")

QString sourceName(JobSource source)
{
    // Every source other than Myfunc is written as "page"; decodeLine accepts only these two
    // names.
    return source == JobSource::Myfunc ? QStringLiteral("myfunc") : QStringLiteral("page");
}
} // namespace

namespace journal
{

QByteArray encodeLine(const JobRecord &job)
{
    // Optional fields are written only when they differ from their defaults, and decodeLine reads
    // absent ones back as 0, false or None; e.g. a waiting page job with no spooler number gives
    // only key, printer, source, state and created. earlierRun is never written.
    QJsonObject line{{QStringLiteral("key"), job.key},
                     {QStringLiteral("printer"), job.printer},
                     {QStringLiteral("source"), sourceName(job.source)},
                     {QStringLiteral("state"), jobStateName(job.state)},
                     {QStringLiteral("created"), job.createdMs}};
    if (job.reason != FailureReason::None)
        line.insert(QStringLiteral("reason"), failureReasonName(job.reason));
    if (job.finishedMs != 0)
        line.insert(QStringLiteral("finished"), job.finishedMs);
    if (job.spoolerJobId != 0)
        line.insert(QStringLiteral("spoolerJob"), job.spoolerJobId);
    if (job.dismissed)
        line.insert(QStringLiteral("dismissed"), true);
    // The newline ends the record; replay splits on it.
    return QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n';
}

std::optional<JobRecord> decodeLine(const QByteArray &line)
{
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(line, &parseError);
    // A line cut short by a crash, or an empty one, fails to parse and is dropped.
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    JobRecord job;
    job.key = object.value(QStringLiteral("key")).toString();
    job.printer = object.value(QStringLiteral("printer")).toString();
    const QString source = object.value(QStringLiteral("source")).toString();
    const std::optional<JobState> state = jobStateFromName(object.value(QStringLiteral("state")).toString());
    // A bad key, an unknown state or an unknown source rejects the whole line.
    if (!isValidKey(job.key) || !state ||
        (source != QLatin1String("page") && source != QLatin1String("myfunc")))
        return std::nullopt;
    job.source = source == QLatin1String("myfunc") ? JobSource::Myfunc : JobSource::Page;
    job.state = *state;
    if (object.contains(QStringLiteral("reason"))) {
        const std::optional<FailureReason> reason =
            failureReasonFromName(object.value(QStringLiteral("reason")).toString());
        // An unknown reason name rejects the line; an absent one leaves None.
        if (!reason)
            return std::nullopt;
        job.reason = *reason;
    }
    // Keeps reason and state consistent: {"state":"failed"} with no reason reads as Unknown, and a
    // reason on any other state is cleared.
    if (job.state == JobState::Failed && job.reason == FailureReason::None)
        job.reason = FailureReason::Unknown;
    if (job.state != JobState::Failed)
        job.reason = FailureReason::None;
    job.createdMs = object.value(QStringLiteral("created")).toInteger();
    job.finishedMs = object.value(QStringLiteral("finished")).toInteger();
    job.spoolerJobId = object.value(QStringLiteral("spoolerJob")).toInt();
    job.dismissed = object.value(QStringLiteral("dismissed")).toBool();
    return job;
}

std::map<QString, JobRecord> replay(const QByteArray &contents)
{
    std::map<QString, JobRecord> jobs;
    qsizetype start = 0;
    // A last piece with no newline is still decoded; after a final newline start equals the size
    // and the loop stops without an empty piece.
    while (start < contents.size()) {
        qsizetype end = contents.indexOf('\n', start);
        if (end < 0)
            end = contents.size();
        if (const std::optional<JobRecord> job = decodeLine(contents.mid(start, end - start)))
            jobs[job->key] = *job;
        start = end + 1;
    }
    return jobs;
}

std::vector<JobRecord> interruptUnfinished(std::map<QString, JobRecord> &jobs, qint64 nowMs)
{
    std::vector<JobRecord> changed;
    for (auto &[key, job] : jobs) {
        // Every loaded job, finished or not, is marked as from an earlier run; unfinished() relies
        // on this to list interrupted jobs.
        job.earlierRun = true;
        if (job.finished())
            continue;
        // Waiting and printing jobs become failed and interrupted, finished at nowMs; the changed
        // copies are sorted oldest first for the log and interruptedAtOpen.
        job.state = JobState::Failed;
        job.reason = FailureReason::Interrupted;
        job.finishedMs = nowMs;
        changed.push_back(job);
    }
    std::sort(changed.begin(), changed.end(),
              [](const JobRecord &a, const JobRecord &b) { return a.createdMs < b.createdMs; });
    return changed;
}

bool isValidKey(const QString &key)
{
    // The length counts UTF-16 code units.
    return !key.isEmpty() && key.size() <= maxKeyChars;
}

} // namespace journal

PrintJournal::PrintJournal(QString path) : m_path(std::move(path)) {}

QString PrintJournal::defaultPath()
{
    const QString stateDir = qEnvironmentVariable("QUORVEL_STATE_DIR");
    // The variable counts only when set and not empty.
    if (!stateDir.isEmpty())
        return stateDir + QStringLiteral("/print-journal.jsonl");
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/Quorvel/print-journal.jsonl");
}

bool PrintJournal::open(qint64 nowMs)
{
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    QByteArray contents;
    {
        QFile existing(m_path);
        // A missing journal is no error: contents stay empty, the map starts empty, and rewrite
        // creates the file.
        if (existing.exists()) {
            if (!existing.open(QIODevice::ReadOnly)) {
                m_error = QStringLiteral("the print journal %1 cannot be read: %2")
                              .arg(m_path, existing.errorString());
                return false;
            }
            contents = existing.readAll();
        }
    }
    // Replay, then interrupt, then rewrite: the interrupted states reach disk at once, so a second
    // crash before any new write still reads those jobs as failed.
    m_jobs = journal::replay(contents);
    m_interrupted = journal::interruptUnfinished(m_jobs, nowMs);
    for (const JobRecord &job : m_interrupted)
        qCWarning(lcJournal).noquote()
            << "receipt job" << job.key << "of an earlier run on"
            << (job.printer.isEmpty() ? QStringLiteral("the receipt printer") : job.printer)
            << "was interrupted: it is not printed again by itself";
    // Written anew at every start: the interrupted jobs with their new state, one line a job.
    if (!rewrite())
        return false;
    m_file.setFileName(m_path);
    // Append puts new records after the rewritten lines; Unbuffered sends each write straight to
    // the file before syncToDisk.
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
        m_error =
            QStringLiteral("the print journal %1 cannot be written: %2").arg(m_path, m_file.errorString());
        return false;
    }
    return true;
}

bool PrintJournal::rewrite()
{
    std::vector<const JobRecord *> jobs;
    jobs.reserve(m_jobs.size());
    for (const auto &[key, job] : m_jobs)
        jobs.push_back(&job);
    std::sort(jobs.begin(), jobs.end(),
              [](const JobRecord *a, const JobRecord *b) { return a->createdMs < b->createdMs; });
    // How many jobs lie beyond keptJobs, e.g. 100 005 jobs gives 5. Scanning oldest first, the
    // first 5 finished jobs go; unfinished ones stay however old.
    std::size_t skip = jobs.size() > journal::keptJobs ? jobs.size() - journal::keptJobs : 0;
    // QSaveFile replaces the journal only at commit, so a crash during the rewrite leaves the old
    // journal whole.
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly)) {
        m_error =
            QStringLiteral("the print journal %1 cannot be written: %2").arg(m_path, file.errorString());
        return false;
    }
    QStringList dropped;
    for (const JobRecord *job : jobs) {
        // Only finished jobs of long ago leave the journal: their keys may then print again.
        if (skip > 0 && job->finished()) {
            --skip;
            dropped << job->key;
            continue;
        }
        file.write(journal::encodeLine(*job));
    }
    if (!file.commit()) {
        m_error =
            QStringLiteral("the print journal %1 cannot be written: %2").arg(m_path, file.errorString());
        return false;
    }
    // Dropped keys leave the map only after the commit succeeded, keeping map and file alike; find
    // then returns null for them.
    for (const QString &key : dropped)
        m_jobs.erase(key);
    return true;
}

const JobRecord *PrintJournal::find(const QString &key) const
{
    const auto found = m_jobs.find(key);
    return found == m_jobs.end() ? nullptr : &found->second;
}

bool PrintJournal::write(const JobRecord &job)
{
    // The map takes the new state only once the line is on disk; a failed write leaves the earlier
    // state in it.
    if (!append(journal::encodeLine(job)))
        return false;
    m_jobs[job.key] = job;
    return true;
}

bool PrintJournal::append(const QByteArray &line)
{
    if (!m_file.isOpen()) {
        m_error = QStringLiteral("the print journal %1 is not open").arg(m_path);
        return false;
    }
    // After a failed write a part line may lie on disk; the leading newline starts the next record
    // on its own line, and replay drops the broken or empty line.
    const QByteArray bytes = m_needsNewline ? '\n' + line : line;
    if (m_file.write(bytes) != bytes.size() || !syncToDisk(m_file)) {
        m_error =
            QStringLiteral("the print journal %1 cannot be written: %2").arg(m_path, m_file.errorString());
        m_needsNewline = true;
        return false;
    }
    m_needsNewline = false;
    return true;
}

std::vector<JobRecord> PrintJournal::unfinished() const
{
    std::vector<JobRecord> jobs;
    for (const auto &[key, job] : m_jobs)
        if (!job.finished() || (job.earlierRun && job.reason == FailureReason::Interrupted && !job.dismissed))
            jobs.push_back(job);
    std::sort(jobs.begin(), jobs.end(),
              [](const JobRecord &a, const JobRecord &b) { return a.createdMs < b.createdMs; });
    return jobs;
}

} // namespace receipt
