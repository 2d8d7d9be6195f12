#pragma once

#include "layers/trust/minisign.h"

#include <QString>
#include <optional>

// Signs what the demo servers (and the tests' servers) hand out, as the maker's publishing does:
// every signature names the file, and carries a sequence (the time of signing, so that it only
// grows) and an expiry a week ahead, so one signature serves a document and a file alike.
class ReleaseSigner
{
public:
    explicit ReleaseSigner(const minisign::SecretKey &key);
    // nullopt, with the reason in error, when the file holds no unencrypted secret key.
    static std::optional<ReleaseSigner> fromKeyFile(const QString &path, QString *error);

    QByteArray sign(QByteArrayView bytes, const QString &fileName) const;
    QByteArray signPrehashed(const QByteArray &prehash, const QString &fileName) const;
    // The file's signature, hashed in parts; empty when the file cannot be read.
    QByteArray signFileOnDisk(const QString &path, const QString &fileName) const;

    static constexpr qint64 validitySeconds = 7 * 24 * 60 * 60;

private:
    minisign::SecretKey m_key;
};
