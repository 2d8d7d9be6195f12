#pragma once

#include "layers/http/body_check.h"
#include "layers/http/http_client.h"

#include <QObject>
#include <QUrl>
#include <memory>

namespace http
{

struct ResponseHead;
class StagedFile;
class Transfer;

// One file fetched so that a cut costs only what is missing. The body goes into the target's kept
// file (StagedFile::openKept), and what the server gave as the file's validator (a strong ETag,
// else Last-Modified) goes with the address into a small record beside it. A later try, in this
// run or the next, asks for the rest with Range and If-Range and appends only what
// resume_rules::decide() accepts as continuing the kept bytes; a 200 starts the file again from
// its body, and a 416, a changed file or a range that does not fit throws the kept bytes away and
// asks once more for the whole file. The check sees the whole file from its first byte (the kept
// bytes are read back from disk first), and a file that fails it is thrown away, kept bytes and
// all. Nothing is put in place here: a whole, checked file is handed over (takeFile()) to go in
// place as a staged file does, the target being the old file or the new one, never half.
//
// Runs on the thread's event loop like a Transfer: start(), then finished() once.
class ResumableDownload : public QObject
{
    Q_OBJECT
public:
    // settings.maxBodyBytes bounds the whole file (kept bytes included). The events count the
    // whole file: work-begin announces the kept bytes plus what the answer announces (0 when it
    // announces nothing), work and work-end count from the file's first byte. A check sees one
    // file once: each try takes a new one.
    ResumableDownload(const QUrl &url, const QString &targetPath, const Settings &settings,
                      const TransferEvents &events = {}, BodyCheck *check = nullptr,
                      FileKind kind = FileKind::Data);
    ~ResumableDownload() override; // what arrived stays kept for a later try

    void start();
    // Ends the download as Status::Aborted, keeping what arrived; finished() follows.
    void abort();

    // After finished(), once. Its bytes are the body bytes fetched in this try (both requests when
    // the first was answered with a restart), its httpStatus the last answer's.
    Result takeResult();
    // After a successful result: the whole file, written, closed and checked; it goes in place
    // with StagedFile::makeDurable() and place(), or a DownloadBatch (adopt()).
    std::unique_ptr<StagedFile> takeFile();
    // Bytes of the file that an earlier try had fetched (0 when this try started from the first).
    qint64 keptBytes() const { return m_kept; }
    // Whether this try threw the kept bytes away and asked again for the whole file.
    bool restarted() const { return m_restarted; }

Q_SIGNALS:
    void finished();

private:
    void startTransfer();
    bool onHead(const ResponseHead &head);
    bool store(QByteArrayView chunk);
    bool replayKept(qint64 bytes);
    void onTransferFinished();

    QUrl m_url;
    QString m_target;
    Settings m_settings;
    TransferEvents m_events;
    BodyCheck *m_check;
    FileKind m_kind;

    std::unique_ptr<Transfer> m_transfer;
    std::unique_ptr<StagedFile> m_file;
    qint64 m_asked = 0; // the byte the request asked from; 0: the whole file
    QByteArray m_validator;
    qint64 m_kept = 0;
    qint64 m_limit = 0; // the file's bound: the range's total or maxBodyBytes (0: none)
    bool m_headAnswered = false;
    bool m_restartWanted = false;
    bool m_restarted = false;
    bool m_tooLarge = false;
    QString m_storeError;
    Result m_result;
};

} // namespace http
