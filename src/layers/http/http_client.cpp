/*
 * Offers one-call blocking entry points. get buffers the body in memory around a Transfer.
 * download and downloadResumable run a single-entry DownloadBatch, commit it at once, and report a
 * commit failure as WriteError.
 */
#include "layers/http/http_client.h"

#include "layers/http/blocking_wait.h"
#include "layers/http/download_batch.h"
#include "layers/http/transfer.h"

namespace http
{

Result get(const QUrl &url, const Settings &settings, QByteArray *body, const TransferEvents &events)
{
    QByteArray received;
    Transfer transfer(url, settings, events, [&received](QByteArrayView chunk) {
        received.append(chunk);
        return true;
    });
    Result result = waitFor(transfer);
    // On failure, or with a null body, the received bytes are dropped and *body is left untouched.
    if (result.ok() && body)
        *body = std::move(received);
    return result;
}

Result download(const QUrl &url, const QString &targetPath, const Settings &settings,
                const TransferEvents &events, BodyCheck *check, FileKind kind)
{
    DownloadBatch batch;
    Result result = batch.download(url, targetPath, settings, events, check, kind);
    // commit runs only after a successful download; a target it could not replace turns the result
    // into WriteError with the batch's text, while httpStatus and bytes stay as received.
    if (result.ok() && !batch.commit().isEmpty()) {
        result.status = Status::WriteError;
        result.errorText = batch.errorText();
    }
    return result;
}

Result downloadResumable(const QUrl &url, const QString &targetPath, const Settings &settings,
                         const TransferEvents &events, BodyCheck *check, FileKind kind)
{
    DownloadBatch batch;
    Result result = batch.downloadResumable(url, targetPath, settings, events, check, kind);
    if (result.ok() && !batch.commit().isEmpty()) {
        result.status = Status::WriteError;
        result.errorText = batch.errorText();
    }
    return result;
}

void abortAll()
{
    Transfer::abortAll();
}

} // namespace http
