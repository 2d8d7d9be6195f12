#include "update/download_run.h"

#include "layers/http/body_check.h"
#include "layers/http/transfer_log.h"
#include "layers/log/log_rules.h"
#include "update/target_path.h"
#include "update/update_log.h"

#include <QDir>
#include <QElapsedTimer>
#include <exception>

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
            written = DownloadToFile(file);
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

bool DownloadRun::DownloadToFile(const run_plan::PlannedFile &file)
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
        const http::Result result =
            m_batch.download(file.address, file.target, settings, events, &check, file.kind);
        m_lastTransfer = result;
        m_lastTransferMs = clock.elapsed();
        // A file that arrived is logged with its outcome at the end of the run.
        if (!result.ok())
            logTransfer(lcUpdate(), "download", file.address, result, clock);
        return result.ok();
    } catch (const std::exception &error) {
        qCWarning(lcUpdate).noquote()
            << "download" << log_rules::loggableAddress(file.address) << "failed -" << error.what();
        return false;
    }
}
