#pragma once

#include "layers/http/body_check.h"
#include "layers/http/http_client.h"

#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

namespace http
{

class StagedFile;

// Downloads whose files are put in place together. Each body streams into a staged file beside
// its target; commit() makes all of them durable with one flush and only then renames each over
// its target. Many small files so cost one flush instead of one each, and no target changes
// before its file is whole and durable. Whatever was not committed is removed with the batch.
class DownloadBatch
{
public:
    DownloadBatch();
    ~DownloadBatch();
    DownloadBatch(const DownloadBatch &) = delete;
    DownloadBatch &operator=(const DownloadBatch &) = delete;

    // One GET into a staged file. The request and its progress come first: a target that cannot
    // be written (missing folder, no permission, full disk) fails with WriteError once the whole
    // body has been received, and nothing of it is left behind. With a check, a body that does
    // not pass it fails with VerifyFailed and is never put in place.
    Result download(const QUrl &url, const QString &targetPath, const Settings &settings,
                    const TransferEvents &events = {}, BodyCheck *check = nullptr,
                    FileKind kind = FileKind::Data);

    // One GET of a zstd frame decoded as it arrives into a staged file: a patch against basePath
    // (the target's current bytes, say), or a compressed copy when basePath is empty. The decoded
    // file may have at most fileSize bytes (the size the list gives it); the check sees the decoded
    // bytes, and the events count them too (work-begin announces fileSize), while Result::bytes is
    // what came over the wire. A frame that is damaged, ends early, does not fit its base or makes
    // more than fileSize bytes fails with VerifyFailed and leaves nothing behind.
    Result downloadDecoded(const QUrl &url, const QString &targetPath, const QString &basePath,
                           qint64 fileSize, const Settings &settings, const TransferEvents &events = {},
                           BodyCheck *check = nullptr, FileKind kind = FileKind::Data);

    // The same as download(), but what arrives is kept beside the target (ResumableDownload) when
    // the transfer is cut, and a later call for the same target, in this run or the next, fetches
    // only the rest. A target whose folder cannot hold the kept file is downloaded as download()
    // does.
    Result downloadResumable(const QUrl &url, const QString &targetPath, const Settings &settings,
                             const TransferEvents &events = {}, BodyCheck *check = nullptr,
                             FileKind kind = FileKind::Data);

    // A file that arrived whole and checked by other means (a ResumableDownload) joins the
    // batch, to be put in place with the others.
    void adopt(std::unique_ptr<StagedFile> file);

    int stagedCount() const { return static_cast<int>(m_staged.size()); }

    // Makes the staged files durable, then puts each in place in the order of the downloads. The
    // flush and the renames run on a worker thread while this thread keeps processing events.
    // Returns the targets that were not replaced (all of them when the flush failed); the batch
    // is empty afterwards.
    QStringList commit();
    QString errorText() const { return m_error; }

private:
    // The end every download shares once its body is in: an empty body still makes a file; a
    // failed write or check keeps the file out of the batch.
    Result keepStaged(Result result, std::unique_ptr<StagedFile> file, std::optional<QString> writeError,
                      BodyCheck *check);

    std::vector<std::unique_ptr<StagedFile>> m_staged;
    QString m_error;
};

} // namespace http
