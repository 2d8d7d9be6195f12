#pragma once

#include "demo/release_signer.h"
#include "layers/trust/minisign.h"

#include <QByteArray>
#include <QString>

// Signatures as the maker's servers make them, and as an attacker would: with the build's demo
// key (which the built programs trust) or with a key nobody trusts, for chosen sequences and
// expiry times.
namespace release_signing
{
const minisign::SecretKey &demoKey();
const ReleaseSigner &demoSigner();
// A key pair made for this test program: trusted by nobody.
const minisign::SecretKey &strangerKey();

// A document's signature: "timestamp:…\tfile:index.php\tseq:…\texpires:…".
QByteArray documentSignature(QByteArrayView body, qint64 sequence, qint64 expires,
                             const minisign::SecretKey &key = demoKey());
// A file's signature for a file name, without sequence and expiry.
QByteArray fileSignature(QByteArrayView bytes, const QString &fileName,
                         const minisign::SecretKey &key = demoKey());
} // namespace release_signing
