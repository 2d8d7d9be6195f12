#include "layers/trust/kept_document.h"

#include "layers/http/fetch_text.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

namespace release_trust
{

namespace
{

QString bodyPath(const QString &folder, const QString &document)
{
    return QDir(folder).filePath(document + QStringLiteral(".json"));
}

bool writeWhole(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

} // namespace

bool keepDocument(const QString &document, const QByteArray &body, const QByteArray &signature,
                  const QString &folder)
{
    const QString path = bodyPath(folder, document);
    // mkpath also succeeds for a folder that already exists; the signature is written only after
    // the body's write has succeeded.
    return QDir().mkpath(folder) && writeWhole(path, body) && writeWhole(path + signatureSuffix, signature);
}

std::optional<KeptDocument> readKeptDocument(const QString &document, const QList<minisign::PublicKey> &keys,
                                             qint64 now, qint64 highestAccepted, QString *why,
                                             const QString &folder)
{
    const QString path = bodyPath(folder, document);
    QFile body(path);
    QFile signature(path + signatureSuffix);
    // Both files must open. why must not be null, since it is written on every failure.
    if (!body.open(QIODevice::ReadOnly) || !signature.open(QIODevice::ReadOnly)) {
        *why = QStringLiteral("none kept in %1").arg(QDir::toNativeSeparators(folder));
        return std::nullopt;
    }
    // Never more than the programs fetch.
    KeptDocument kept{body.read(maxFetchTextBytes + 1), {}};
    if (kept.body.size() > maxFetchTextBytes) {
        *why = QStringLiteral("%1 is larger than a document may be").arg(QDir::toNativeSeparators(path));
        return std::nullopt;
    }
    // The signature is capped the same way, one byte past the largest signature text, and
    // readSignature refuses anything larger.
    kept.check = checkDocument(kept.body, signature.read(minisign::maxSignatureTextBytes + 1), keys, now,
                               highestAccepted);
    // Expired is let through, since a kept document may have run out since it was accepted; every
    // other verdict that is not Good refuses it.
    if (kept.check.verdict != DocumentVerdict::Good && kept.check.verdict != DocumentVerdict::Expired) {
        *why = QStringLiteral("%1 refused - %2")
                   .arg(QDir::toNativeSeparators(path), documentVerdictText(kept.check.verdict));
        return std::nullopt;
    }
    return kept;
}

} // namespace release_trust
