#include "layers/http/resumable_download.h"

#include "layers/http/content_decoder.h"
#include "layers/http/resume_rules.h"
#include "layers/http/staged_file.h"
#include "layers/http/transfer.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace http
{

namespace
{

// Read back from the kept file in blocks of this size for the check.
constexpr qint64 replayBlockBytes = 1024 * 1024;
// A record is a few hundred bytes; anything larger is not one of ours.
constexpr qint64 maxRecordBytes = 64 * 1024;

struct Record {
    QUrl address;
    QByteArray validator;
};

std::optional<Record> readRecord(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QJsonObject object = QJsonDocument::fromJson(file.read(maxRecordBytes)).object();
    const QUrl address(object.value(u"address").toString(), QUrl::StrictMode);
    const QByteArray validator = object.value(u"validator").toString().toLatin1();
    if (!address.isValid() || validator.isEmpty())
        return std::nullopt;
    return Record{address, validator};
}

// Written whole or not at all, before the first byte of the body it describes.
bool writeRecord(const QString &path, const Record &record)
{
    QSaveFile file(path);
    const QByteArray text =
        QJsonDocument(QJsonObject{{QStringLiteral("address"), record.address.toString(QUrl::FullyEncoded)},
                                  {QStringLiteral("validator"), QString::fromLatin1(record.validator)}})
            .toJson(QJsonDocument::Compact);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size() && file.commit();
}

} // namespace

ResumableDownload::ResumableDownload(const QUrl &url, const QString &targetPath, const Settings &settings,
                                     const TransferEvents &events, BodyCheck *check, FileKind kind)
    : QObject(nullptr), m_url(url), m_target(targetPath), m_settings(settings), m_events(events),
      m_check(check), m_kind(kind)
{
}

ResumableDownload::~ResumableDownload() = default;

void ResumableDownload::start()
{
    const QString keptPath = StagedFile::keptPathOf(m_target);
    const qint64 keptSize = QFile(keptPath).size();
    const std::optional<Record> record = readRecord(StagedFile::recordPathOf(m_target));
    // Only bytes of this address, with a validator to ask by and within the bound, are worth asking
    // after; others are thrown away once an answer has come.
    if (record && record->address == m_url && keptSize > 0 &&
        (m_settings.maxBodyBytes <= 0 || keptSize < m_settings.maxBodyBytes)) {
        m_asked = keptSize;
        m_validator = record->validator;
    }
    startTransfer();
}

void ResumableDownload::abort()
{
    if (m_transfer)
        m_transfer->abort();
}

void ResumableDownload::startTransfer()
{
    Settings settings = m_settings;
    settings.rangeFrom = m_asked;
    settings.ifRange = m_validator;
    m_headAnswered = false;
    TransferEvents events;
    if (m_events.workBegin)
        events.workBegin = [this](qint64 announced) {
            m_events.workBegin(announced > 0 ? m_kept + announced : 0);
        };
    if (m_events.work)
        events.work = [this](qint64 received) { m_events.work(m_kept + received); };
    if (m_events.workEnd)
        events.workEnd = [this](qint64 received) { m_events.workEnd(m_kept + received); };
    m_transfer = std::make_unique<Transfer>(m_url, settings, events,
                                            [this](QByteArrayView chunk) { return store(chunk); });
    m_transfer->setHeadCheck([this](const ResponseHead &head) { return onHead(head); });
    // Queued: the transfer may finish inside its own reading, and is replaced or deleted here.
    connect(m_transfer.get(), &Transfer::finished, this, &ResumableDownload::onTransferFinished,
            Qt::QueuedConnection);
    m_transfer->start();
}

bool ResumableDownload::onHead(const ResponseHead &head)
{
    m_headAnswered = true;
    // An encoded body is not the file's bytes: its ranges could not be asked for later.
    const bool encoded =
        ContentDecoder::codingOf(head.values("Content-Encoding")) != ContentDecoder::Coding::Identity;
    const QByteArray validator =
        encoded ? QByteArray() : resume_rules::validatorOf(head.value("ETag"), head.value("Last-Modified"));
    const QByteArray contentRange = head.value("Content-Range");
    const resume_rules::Answer answer = resume_rules::decide(m_asked, m_validator, head.status, contentRange,
                                                             validator, m_settings.maxBodyBytes);
    m_file = std::make_unique<StagedFile>(m_target, m_kind);
    switch (answer) {
    case resume_rules::Answer::Append:
        if (!m_file->openKept(m_asked)) {
            m_file.reset();
            m_restartWanted = true;
            return false;
        }
        // The check has seen part of the kept bytes: this try cannot go on, nor start again.
        if (!replayKept(m_asked)) {
            m_storeError = QStringLiteral("cannot read back the kept part of %1").arg(m_target);
            m_file->discard();
            m_file.reset();
            return false;
        }
        m_kept = m_asked;
        m_limit = resume_rules::parseContentRange(contentRange)->total;
        return true;
    case resume_rules::Answer::StartOver:
        m_kept = 0;
        m_limit = m_settings.maxBodyBytes;
        StagedFile::removeKept(m_target);
        if (!validator.isEmpty())
            writeRecord(StagedFile::recordPathOf(m_target), {m_url, validator});
        if (!m_file->openKept(0)) {
            m_storeError = m_file->errorString();
            m_file.reset();
            return false;
        }
        return true;
    case resume_rules::Answer::Restart:
    case resume_rules::Answer::KeepForLater:
        m_file.reset();
        m_restartWanted = answer == resume_rules::Answer::Restart;
        return false;
    }
    return false;
}

bool ResumableDownload::replayKept(qint64 bytes)
{
    if (!m_check)
        return true;
    QFile kept(StagedFile::keptPathOf(m_target));
    if (!kept.open(QIODevice::ReadOnly))
        return false;
    QByteArray block(static_cast<qsizetype>(std::min(bytes, replayBlockBytes)), Qt::Uninitialized);
    for (qint64 left = bytes; left > 0;) {
        const qint64 got = kept.read(block.data(), std::min<qint64>(left, block.size()));
        if (got <= 0)
            return false;
        m_check->add(QByteArrayView(block.constData(), got));
        left -= got;
    }
    return true;
}

bool ResumableDownload::store(QByteArrayView chunk)
{
    if (!m_file || !m_file->isOpen())
        return false;
    if (m_limit > 0 && m_file->size() + chunk.size() > m_limit) {
        m_tooLarge = true;
        return false;
    }
    if (!m_file->write(chunk)) {
        m_storeError = m_file->errorString();
        return false;
    }
    if (m_check)
        m_check->add(chunk);
    return true;
}

void ResumableDownload::onTransferFinished()
{
    const Result result = m_transfer->takeResult();
    m_result.bytes += result.bytes;
    // An error status never reaches the head check: the rules decide on it here.
    if (!m_headAnswered && result.httpStatus != 0 &&
        resume_rules::decide(m_asked, m_validator, result.httpStatus, {}, {}, m_settings.maxBodyBytes) ==
            resume_rules::Answer::Restart)
        m_restartWanted = true;
    if (m_restartWanted && !m_restarted) {
        m_restartWanted = false;
        m_restarted = true;
        StagedFile::removeKept(m_target);
        m_asked = 0;
        m_validator.clear();
        m_kept = 0;
        m_transfer.reset();
        startTransfer();
        return;
    }
    m_result.status = result.status;
    m_result.httpStatus = result.httpStatus;
    m_result.errorText = result.errorText;
    if (m_tooLarge) {
        m_result.status = Status::TooLarge;
        m_result.errorText = QStringLiteral("file longer than %1 bytes").arg(m_limit);
    } else if (!m_storeError.isEmpty()) {
        m_result.status = Status::WriteError;
        m_result.errorText = m_storeError;
    }
    if (m_result.ok() && !m_file->close()) {
        m_result.status = Status::WriteError;
        m_result.errorText = m_file->errorString();
    } else if (m_result.ok() && m_check && !m_check->passes(&m_result.errorText)) {
        // Kept bytes that make a wrong file must not make the next one wrong too.
        m_result.status = Status::VerifyFailed;
    }
    if (m_file && !m_result.ok()) {
        // What arrived stays for a later try, unless it cannot be part of the file.
        if (m_result.status == Status::TooLarge || m_result.status == Status::VerifyFailed ||
            m_result.status == Status::WriteError)
            m_file->discard();
        m_file.reset();
    }
    Q_EMIT finished();
}

Result ResumableDownload::takeResult()
{
    return m_result;
}

std::unique_ptr<StagedFile> ResumableDownload::takeFile()
{
    return m_result.ok() ? std::move(m_file) : nullptr;
}

} // namespace http
