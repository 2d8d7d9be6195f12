/*
 * Produces minisign signatures for tests. They use either the build's demo key, read once from a
 * file path fixed at build time, or a key pair generated once per test run. Comments come from
 * release_rules, built from the current time plus a sequence and expiry or a file name.
 */
#include "support/release_signing.h"

#include "tools/release/release_rules.h"

#include <QDateTime>
#include <QFile>
#include <stdexcept>

namespace release_signing
{

const minisign::SecretKey &demoKey()
{
    // The key is loaded on first use. A missing or unreadable file throws, and because the static
    // then stays uninitialised, a later call tries again.
    static const minisign::SecretKey key = [] {
        QFile file(QStringLiteral(QUORVEL_DEMO_SECRET_KEY));
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error("the build's demo secret key is missing: " QUORVEL_DEMO_SECRET_KEY);
        const auto read = minisign::readSecretKey(file.readAll());
        if (!read)
            throw std::runtime_error("the build's demo secret key does not read: " QUORVEL_DEMO_SECRET_KEY);
        return *read;
    }();
    return key;
}

const ReleaseSigner &demoSigner()
{
    static const ReleaseSigner signer(demoKey());
    return signer;
}

const minisign::SecretKey &strangerKey()
{
    static const minisign::SecretKey key = minisign::generateKeyPair().secretKey;
    return key;
}

QByteArray documentSignature(QByteArrayView body, qint64 sequence, qint64 expires,
                             const minisign::SecretKey &key)
{
    return minisign::sign(
        body, key, release_rules::documentComment(QDateTime::currentSecsSinceEpoch(), sequence, expires));
}

QByteArray fileSignature(QByteArrayView bytes, const QString &fileName, const minisign::SecretKey &key)
{
    return minisign::sign(bytes, key,
                          release_rules::fileComment(QDateTime::currentSecsSinceEpoch(), fileName));
}

} // namespace release_signing
