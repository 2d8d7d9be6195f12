/*
 * Sets trust rules on top of minisign: it picks the trusted keys, checks documents for signature,
 * freshness and rollback, and checks files for their signature and their "file:" name.
 * checkFileOnDisk streams the file into a Prehash and hands the hash to checkFile. checkDocument
 * takes the highest accepted sequence as a plain number, so reading it from SequenceStore and
 * recording a good document's sequence are left to the caller. SequenceStore keeps one INI key per
 * document, and writers take turns through a lock file.
 */
#include "layers/trust/release_trust.h"

#include "layers/trust/built_in_keys.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSettings>
#include <QStandardPaths>

#include <algorithm>
#include <optional>

namespace release_trust
{

namespace
{

// Key files hold a few lines; anything longer is not one.
constexpr qint64 maxKeyFileBytes = 1024 * 1024;
constexpr qint64 readPartBytes = 1024 * 1024;

// Keys are stored as "highestSequence/manifest", "highestSequence/update-list" and so on.
const QString sequenceGroup = QStringLiteral("highestSequence/");

// A comment field's number: decimal digits only, small enough for 64 bits.
std::optional<qint64> fieldNumber(const QMap<QByteArray, QByteArray> &fields, const QByteArray &name)
{
    const QByteArray text = fields.value(name);
    // Eighteen digits stay below 2^63, so toLongLong cannot overflow, while nineteen might.
    // Leading zeros pass ("007" is 7), but a sign such as "-1" or "+5" is refused.
    if (text.isEmpty() || text.size() > 18 ||
        !std::all_of(text.cbegin(), text.cend(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    return text.toLongLong();
}

void setWhy(QString *why, const QString &text)
{
    if (why)
        *why = text;
}

} // namespace

QList<minisign::PublicKey> builtInKeys()
{
    return minisign::readPublicKeys(builtInKeysText());
}

QList<minisign::PublicKey> trustedKeys()
{
    // When the variable names a file, the built-in keys are never used, not even when that file is
    // unreadable.
    const QString path = qEnvironmentVariable("QUORVEL_TRUSTED_KEYS");
    if (path.isEmpty())
        return builtInKeys();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Only the first maxKeyFileBytes are read, and anything after them is not seen.
    return minisign::readPublicKeys(file.read(maxKeyFileBytes));
}

QString documentVerdictText(DocumentVerdict verdict)
{
    switch (verdict) {
    case DocumentVerdict::Good:
        return QStringLiteral("signed and fresh");
    case DocumentVerdict::Unsigned:
        return QStringLiteral("no signature");
    case DocumentVerdict::BadSignature:
        return QStringLiteral("the signature does not verify with a trusted key");
    case DocumentVerdict::NotFresh:
        return QStringLiteral("the signature carries no sequence or expiry");
    case DocumentVerdict::Expired:
        return QStringLiteral("expired");
    case DocumentVerdict::Rollback:
        return QStringLiteral("older than a document already accepted");
    }
    return {};
}

DocumentCheck checkDocument(QByteArrayView body, QByteArrayView signatureText,
                            const QList<minisign::PublicKey> &keys, qint64 now, qint64 highestAccepted)
{
    // A missing signature often arrives as an error page: whatever does not read as a signature
    // file counts as none.
    if (!minisign::readSignature(signatureText))
        return {DocumentVerdict::Unsigned};
    const minisign::Verification verification = minisign::verify(body, signatureText, keys);
    if (!verification.good())
        return {DocumentVerdict::BadSignature};
    const auto fields = minisign::commentFields(verification.trustedComment);
    const auto sequence = fieldNumber(fields, "seq");
    const auto expires = fieldNumber(fields, "expires");
    // Both fields are required, so a signature with only one of them is NotFresh.
    if (!sequence || !expires)
        return {DocumentVerdict::NotFresh};
    DocumentCheck check{DocumentVerdict::Good, *sequence, *expires};
    // Rollback is checked before expiry, so a document that is both older and expired reports
    // Rollback. The check still carries its sequence and expiry when the verdict is not Good.
    if (*sequence < highestAccepted)
        check.verdict = DocumentVerdict::Rollback;
    else if (now - *expires > clockToleranceSeconds)
        check.verdict = DocumentVerdict::Expired;
    return check;
}

bool checkFile(const QByteArray &prehash, QByteArrayView signatureText, const QString &fileName,
               const QList<minisign::PublicKey> &keys, QString *why)
{
    const minisign::Verification verification = minisign::verifyPrehashed(prehash, signatureText, keys);
    if (!verification.good()) {
        setWhy(why, minisign::verdictText(verification.verdict));
        return false;
    }
    // A missing "file" field gives an empty name, which is then compared byte for byte with the
    // UTF-8 of fileName.
    const QByteArray signedFor = minisign::commentFields(verification.trustedComment).value("file");
    if (signedFor != fileName.toUtf8()) {
        setWhy(
            why,
            QStringLiteral("signed for \"%1\", not for \"%2\"").arg(QString::fromUtf8(signedFor), fileName));
        return false;
    }
    // On success, a reason left over from an earlier call is cleared.
    setWhy(why, {});
    return true;
}

bool checkFileOnDisk(const QString &path, const QString &fileName, const QList<minisign::PublicKey> &keys,
                     QString *why)
{
    QFile signatureFile(path + signatureSuffix);
    if (!signatureFile.open(QIODevice::ReadOnly)) {
        setWhy(why, QStringLiteral("no signature file %1").arg(signatureFile.fileName()));
        return false;
    }
    // Reading one byte past the limit lets an overlong signature text reach minisign as too long
    // instead of cut to a length that fits.
    const QByteArray signatureText = signatureFile.read(minisign::maxSignatureTextBytes + 1);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        setWhy(why, QStringLiteral("cannot read %1").arg(path));
        return false;
    }
    minisign::Prehash hash;
    QByteArray part;
    // A failed read also returns an empty part, so the error check below tells the end of the file
    // from a failure.
    while (!(part = file.read(readPartBytes)).isEmpty())
        hash.add(part);
    if (file.error() != QFileDevice::NoError) {
        setWhy(why, QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
        return false;
    }
    return checkFile(hash.result(), signatureText, fileName, keys, why);
}

QUrl signatureUrl(const QUrl &url)
{
    QUrl signature = url;
    QString path = url.path(QUrl::FullyEncoded);
    if (path.isEmpty())
        path = QStringLiteral("/");
    signature.setPath(path + signatureSuffix, QUrl::TolerantMode);
    return signature;
}

SequenceStore::SequenceStore(const QString &path) : m_path(path) {}

QString stateFolder()
{
    const QString stateDir = qEnvironmentVariable("QUORVEL_STATE_DIR");
    if (!stateDir.isEmpty())
        return stateDir;
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Quorvel");
}

QString SequenceStore::defaultPath()
{
    return stateFolder() + QStringLiteral("/trust-state.ini");
}

qint64 SequenceStore::highest(const QString &document) const
{
    const QSettings settings(m_path, QSettings::IniFormat);
    // A document never accepted reads as 0, so any sequence of 0 or more passes the first time.
    return settings.value(sequenceGroup + document, 0).toLongLong();
}

void SequenceStore::record(const QString &document, qint64 sequence)
{
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    // QSettings locks the file while it writes, but reading the old value and writing the higher
    // one must be one step as well; QSettings itself holds "<path>.lock", so this lock is another.
    QLockFile turn(m_path + QStringLiteral(".record.lock"));
    turn.lock();
    QSettings settings(m_path, QSettings::IniFormat);
    // The file is read again now that the turn is held, so the comparison sees what another
    // program wrote meanwhile.
    settings.sync();
    // An equal or lower sequence leaves the file untouched.
    if (sequence > settings.value(sequenceGroup + document, 0).toLongLong()) {
        settings.setValue(sequenceGroup + document, sequence);
        settings.sync();
    }
}

} // namespace release_trust
