#include "layers/http/download_batch.h"

#include "layers/http/blocking_wait.h"
#include "layers/http/resumable_download.h"
#include "layers/http/staged_file.h"
#include "layers/http/transfer.h"
#include "layers/zstd/zstd_decoder.h"

#include <QFileInfo>

#include <optional>

namespace http
{

namespace
{

// Makes the files durable and puts them in place, in order, on a worker thread: the window keeps
// painting and answering while the disk catches up and the renames go on. Returns the files that
// were not put in place.
std::vector<StagedFile *> placeAway(const std::vector<StagedFile *> &files, QString *error)
{
    std::vector<StagedFile *> failed;
    waitForWorker([&] {
        if (!StagedFile::makeDurable(files, error)) {
            failed = files;
        } else {
            for (StagedFile *file : files) {
                if (!file->place()) {
                    *error = file->errorString();
                    failed.push_back(file);
                }
            }
        }
    });
    return failed;
}

} // namespace

DownloadBatch::DownloadBatch() = default;
DownloadBatch::~DownloadBatch() = default;

Result DownloadBatch::download(const QUrl &url, const QString &targetPath, const Settings &settings,
                               const TransferEvents &events, BodyCheck *check, FileKind kind)
{
    auto file = std::make_unique<StagedFile>(targetPath, kind);
    std::optional<QString> writeError;
    auto store = [&file, &writeError](QByteArrayView chunk) {
        if (writeError)
            return;
        if ((!file->isOpen() && !file->open()) || !file->write(chunk)) {
            writeError = file->errorString();
            file->discard();
        }
    };
    Transfer transfer(url, settings, events, [&](QByteArrayView chunk) {
        store(chunk);
        if (check)
            check->add(chunk);
        // A write that failed does not end the transfer: the rest of the body is still received
        // and counted, and the failure shows once it is in.
        return true;
    });
    Result result = waitFor(transfer);
    if (!result.ok())
        return result;
    return keepStaged(result, std::move(file), writeError, check);
}

Result DownloadBatch::downloadDecoded(const QUrl &url, const QString &targetPath, const QString &basePath,
                                      qint64 fileSize, const Settings &settings, const TransferEvents &events,
                                      BodyCheck *check, FileKind kind)
{
    auto file = std::make_unique<StagedFile>(targetPath, kind);
    std::optional<QString> writeError;
    auto store = [&file, &writeError](QByteArrayView piece) {
        if (writeError)
            return;
        if ((!file->isOpen() && !file->open()) || !file->write(piece)) {
            writeError = file->errorString();
            file->discard();
        }
    };
    const ZstdDecoder::Receiver receiver = [&](QByteArrayView piece) {
        store(piece);
        if (check)
            check->add(piece);
        return true;
    };
    const auto decoder = basePath.isEmpty() ? std::make_unique<ZstdDecoder>(fileSize, receiver)
                                            : std::make_unique<ZstdDecoder>(basePath, fileSize, receiver);
    // The caller follows the decoded file, whose size it knows, not the frame.
    TransferEvents onWire;
    onWire.workBegin = [&](qint64) {
        if (events.workBegin)
            events.workBegin(fileSize);
    };
    onWire.workEnd = [&](qint64) {
        if (events.workEnd)
            events.workEnd(decoder->produced());
    };
    bool undecodable = false;
    Transfer transfer(url, settings, onWire, [&](QByteArrayView chunk) {
        if (!decoder->decode(chunk)) {
            undecodable = true;
            return false;
        }
        if (events.work)
            events.work(decoder->produced());
        return true;
    });
    Result result = waitFor(transfer);
    if (undecodable || (result.ok() && !decoder->finished())) {
        result.status = Status::VerifyFailed;
        result.errorText = undecodable ? decoder->error() : QStringLiteral("the zstd frame ends early");
    }
    if (!result.ok())
        return result;
    return keepStaged(result, std::move(file), writeError, check);
}

Result DownloadBatch::keepStaged(Result result, std::unique_ptr<StagedFile> file,
                                 std::optional<QString> writeError, BodyCheck *check)
{
    if (!writeError && !file->isOpen() && !file->open())
        writeError = file->errorString();
    if (!writeError && !file->close())
        writeError = file->errorString();
    if (writeError) {
        result.status = Status::WriteError;
        result.errorText = *writeError;
        return result;
    }
    if (check && !check->passes(&result.errorText)) {
        result.status = Status::VerifyFailed;
        return result;
    }
    m_staged.push_back(std::move(file));
    return result;
}

Result DownloadBatch::downloadResumable(const QUrl &url, const QString &targetPath, const Settings &settings,
                                        const TransferEvents &events, BodyCheck *check, FileKind kind)
{
    // Where no kept file can be made the body is still fetched and counted, and the write fails
    // at its end, as download() does: the caller's progress does not depend on the disk.
    const QFileInfo folder(QFileInfo(targetPath).absolutePath());
    if (!folder.isDir() || !folder.isWritable())
        return download(url, targetPath, settings, events, check, kind);
    ResumableDownload resumable(url, targetPath, settings, events, check, kind);
    const Result result = waitFor(resumable);
    if (result.ok())
        adopt(resumable.takeFile());
    return result;
}

void DownloadBatch::adopt(std::unique_ptr<StagedFile> file)
{
    if (file)
        m_staged.push_back(std::move(file));
}

QStringList DownloadBatch::commit()
{
    QStringList failed;
    if (m_staged.empty())
        return failed;
    std::vector<std::unique_ptr<StagedFile>> staged = std::move(m_staged);
    m_staged.clear();
    std::vector<StagedFile *> files;
    for (const auto &file : staged)
        files.push_back(file.get());
    for (const StagedFile *file : placeAway(files, &m_error))
        failed.append(file->targetPath());
    return failed;
}

} // namespace http
