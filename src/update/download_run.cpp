#include "update/download_run.h"

#include "layers/http/blocking_wait.h"
#include "layers/http/body_check.h"
#include "layers/http/staged_file.h"
#include "layers/http/transfer_log.h"
#include "layers/log/log_rules.h"
#include "update/target_path.h"
#include "update/update_log.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <algorithm>
#include <exception>

namespace
{
constexpr qint64 hashedAtOnceBytes = 1024 * 1024;
} // namespace

DownloadRun::DownloadRun(const QList<run_plan::PlannedFile> &plan, Setup setup)
    : m_plan(plan), m_setup(std::move(setup)), m_startTime(m_setup.clock())
{
}

void DownloadRun::downloadAll()
{
    qCInfo(lcUpdate).noquote() << "run of" << m_plan.size() << "files," << m_setup.totalSize << "bytes from"
                               << log_rules::loggableAddress(
                                      target_path::fileUrl(m_setup.fileHost, QString()));
    for (const run_plan::PlannedFile &file : m_plan) {
        if (m_stopped)
            break;
        m_lastWorkCount = 0;
        const int stagedBefore = m_batch.stagedCount();
        bool written = false;
        if (file.refusal != run_plan::Refusal::None) {
            qCWarning(lcUpdate).noquote()
                << "failed" << file.name << "-" << run_plan::refusalText(file.refusal);
        } else {
            if (!file.folderToCreate.isEmpty())
                QDir().mkpath(file.folderToCreate);
            written = fetchFile(file);
        }
        m_bytesDone += m_lastWorkCount;
        if (m_batch.stagedCount() > stagedBefore)
            m_staged.append({file.row, m_lastTransfer, m_lastTransferMs});
        if (!written && !m_stopped)
            m_failedRows.insert(file.row);
    }
    if (m_stopped)
        qCWarning(lcUpdate) << "run stopped: the window closed";
}

QSet<int> DownloadRun::commit()
{
    const QStringList notPlaced = m_batch.commit();
    // One line a file, its transfer's figures with it: the 2,000 small files of a run cost the
    // window thread no more than a few milliseconds of logging.
    for (const Staged &file : m_staged) {
        const run_plan::PlannedFile &planned = m_plan.at(file.row);
        if (notPlaced.contains(planned.target)) {
            m_failedRows.insert(file.row);
            qCWarning(lcUpdate).noquote()
                << "failed" << planned.name << "- not put in place:" << m_batch.errorText();
        } else {
            qCInfo(lcUpdate, "replaced %ls (status %d, %lld bytes in %lld ms)", qUtf16Printable(planned.name),
                   file.transfer.httpStatus, file.transfer.bytes, file.ms);
        }
    }
    m_staged.clear();
    const int failed = static_cast<int>(m_failedRows.size());
    qCInfo(lcUpdate) << "run done:" << m_plan.size() - failed << "files replaced," << failed << "failed,"
                     << m_bytesDone << "bytes in" << m_setup.clock() - m_startTime << "s";
    return m_failedRows;
}

void DownloadRun::stop()
{
    m_stopped = true;
    http::abortAll();
}

bool DownloadRun::fetchFile(const run_plan::PlannedFile &file)
{
    m_currentSha256.reset();
    const QFileInfo target(file.target);
    if (target.isFile()) {
        // A large target is hashed on a worker thread, so that the window keeps painting; a small
        // one at once, as a thread for each of 2,000 small files would cost more than the hashing.
        if (target.size() <= hashedAtOnceBytes)
            m_currentSha256 = http::fileSha256(file.target);
        else
            http::waitForWorker([this, &file] { m_currentSha256 = http::fileSha256(file.target); });
    }
    if (m_currentSha256 && *m_currentSha256 == file.sha256.trimmed().toLower().toLatin1()) {
        countInPlace(file);
        return true;
    }
    for (const run_plan::Source &source : run_plan::sources(file, m_currentSha256)) {
        if (m_stopped)
            return false;
        m_lastWorkCount = 0;
        if (DownloadToFile(file, source))
            return true;
        if (source.kind != run_plan::Source::Kind::Full)
            qCWarning(lcUpdate).noquote() << "the" << run_plan::sourceText(source.kind) << "of" << file.name
                                          << "did not serve - fetching the next way";
    }
    return false;
}

void DownloadRun::countInPlace(const run_plan::PlannedFile &file)
{
    qCInfo(lcUpdate).noquote() << "kept" << file.name << "- it already holds the listed bytes";
    // A part kept from a cut download of it is of no use any more.
    http::StagedFile::removeKept(file.target);
    m_expectedSize = file.size;
    m_setup.workBegin(file.size);
    m_elapsed = m_setup.clock() - m_startTime;
    m_lastWorkCount = file.size;
    m_setup.work(file.size);
}

bool DownloadRun::DownloadToFile(const run_plan::PlannedFile &file, const run_plan::Source &source)
{
    http::TransferEvents events;
    events.workBegin = [this](qint64 announced) {
        m_expectedSize = announced;
        m_setup.workBegin(announced);
    };
    events.work = [this](qint64 received) {
        m_elapsed = m_setup.clock() - m_startTime;
        m_lastWorkCount = received;
        m_setup.work(received);
    };
    // The file is hashed as it arrives and put in place only when it is what the list says.
    http::Sha256Check check(file.sha256.toLatin1());
    // The download makes no request setting of its own (the client's defaults) but the bound on
    // a stall.
    http::Settings settings;
    settings.accept = http::defaultAccept;
    settings.userAgent = http::defaultUserAgent;
    settings.readTimeoutMs = m_setup.fileStallMs;
    QElapsedTimer clock;
    clock.start();
    try {
        http::Result result;
        if (source.kind == run_plan::Source::Kind::Full) {
            // What arrives is kept beside the target, so that a cut or a killed run costs the next
            // try (or run) only the rest.
            result =
                m_batch.downloadResumable(source.address, file.target, settings, events, &check, file.kind);
        } else {
            // A frame is never larger than the file it stands for (the tool lists none that is); the
            // decoded file is bounded by the list's size of it.
            settings.maxBodyBytes = std::max(source.size, file.size);
            const QString base = source.kind == run_plan::Source::Kind::Patch ? file.target : QString();
            result = m_batch.downloadDecoded(source.address, file.target, base, file.size, settings, events,
                                             &check, file.kind);
        }
        m_bytesFetched += result.bytes;
        m_lastTransfer = result;
        m_lastTransferMs = clock.elapsed();
        // A file that arrived is logged with its outcome at the end of the run.
        if (!result.ok())
            logTransfer(lcUpdate(), "download", source.address, result, clock);
        return result.ok();
    } catch (const std::exception &error) {
        qCWarning(lcUpdate).noquote()
            << "download" << log_rules::loggableAddress(source.address) << "failed -" << error.what();
        return false;
    }
}
