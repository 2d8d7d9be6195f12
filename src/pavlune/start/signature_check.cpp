/*
 * Hashes each arriving chunk with a minisign prehash; passes then checks the finished hash against
 * the stored signature, file name and trusted keys.
 */
#include "pavlune/start/signature_check.h"

#include "layers/trust/release_trust.h"

SignatureCheck::SignatureCheck(const QByteArray &signatureText, const QString &fileName)
    : m_signature(signatureText), m_fileName(fileName)
{
}

void SignatureCheck::add(QByteArrayView chunk)
{
    m_hash.add(chunk);
}

bool SignatureCheck::passes(QString *why)
{
    return release_trust::checkFile(m_hash.result(), m_signature, m_fileName, release_trust::trustedKeys(),
                                    why);
}
