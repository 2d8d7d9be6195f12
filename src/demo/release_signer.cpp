/*
 * Signs bytes or a file with a minisign secret key read from disk. The trusted comment names the
 * file and carries a sequence equal to the signing time in seconds and an expiry validitySeconds
 * later. Every path ends in signPrehashed, so whole buffers and files read in parts get the same
 * comment.
 */
#include "demo/release_signer.h"

#include "tools/release/release_rules.h"

#include <QDateTime>
#include <QFile>

ReleaseSigner::ReleaseSigner(const minisign::SecretKey &key) : m_key(key) {}

std::optional<ReleaseSigner> ReleaseSigner::fromKeyFile(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("cannot read the signing key %1: %2").arg(path, file.errorString());
        return std::nullopt;
    }
    const auto key = minisign::readSecretKey(file.readAll());
    if (!key) {
        if (error)
            *error = QStringLiteral("%1 holds no unencrypted minisign secret key").arg(path);
        return std::nullopt;
    }
    return ReleaseSigner(*key);
}

QByteArray ReleaseSigner::sign(QByteArrayView bytes, const QString &fileName) const
{
    return signPrehashed(minisign::prehash(bytes), fileName);
}

QByteArray ReleaseSigner::signPrehashed(const QByteArray &prehash, const QString &fileName) const
{
    // Example: signing at 1000 s gives seq:1000 and expires:605800, since validitySeconds is
    // 604800.
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const QByteArray comment = release_rules::fileComment(now, fileName) +
                               "\tseq:" + QByteArray::number(now) +
                               "\texpires:" + QByteArray::number(now + validitySeconds);
    return minisign::signPrehashed(prehash, m_key, comment);
}

QByteArray ReleaseSigner::signFileOnDisk(const QString &path, const QString &fileName) const
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    minisign::Prehash hash;
    while (!file.atEnd()) {
        // Reads 1 MiB at a time, so a large file is never held whole. An empty part before the end
        // means a read error and yields an empty signature.
        const QByteArray part = file.read(1 << 20);
        if (part.isEmpty())
            return {};
        hash.add(part);
    }
    return signPrehashed(hash.result(), fileName);
}
