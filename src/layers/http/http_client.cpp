#include "layers/http/http_client.h"

#include "layers/http/transfer.h"

#include <QCryptographicHash>
#include <QSaveFile>

namespace http {

Result get(const QUrl &url, const Settings &settings, QByteArray *body, const TransferEvents &events)
{
    QByteArray received;
    Transfer transfer(url, settings, events, [&received](QByteArrayView chunk) {
        received.append(chunk);
        return true;
    });
    Result result = transfer.run();
    if (result.ok() && body)
        *body = std::move(received);
    return result;
}

Result download(const QUrl &url, const QString &targetPath, const Settings &settings,
                const TransferEvents &events, const std::optional<QByteArray> &expectedSha256)
{
    // QSaveFile writes a temporary file in the target's folder and renames it over the target on
    // commit; without a commit the temporary file is removed and the target stays untouched.
    QSaveFile file(targetPath);
    file.setDirectWriteFallback(false);
    // Unbuffered: the chunks are large already, another copy would only cost time.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        Result result;
        result.status = Status::WriteError;
        result.errorText = file.errorString();
        return result;
    }

    QCryptographicHash hash(QCryptographicHash::Sha256);
    Transfer transfer(url, settings, events, [&](QByteArrayView chunk) {
        if (file.write(chunk.data(), chunk.size()) != chunk.size())
            return false;
        if (expectedSha256)
            hash.addData(chunk);
        return true;
    });
    Result result = transfer.run();
    if (!result.ok()) {
        file.cancelWriting();
        return result;
    }
    if (expectedSha256 && hash.result().toHex() != expectedSha256->trimmed().toLower()) {
        file.cancelWriting();
        result.status = Status::VerifyFailed;
        result.errorText = QStringLiteral("SHA-256 mismatch");
        return result;
    }
    if (!file.commit()) {
        result.status = Status::WriteError;
        result.errorText = file.errorString();
    }
    return result;
}

void abortAll()
{
    Transfer::abortAll();
}

bool transferRunning()
{
    return Transfer::anyRunning();
}

} // namespace http
