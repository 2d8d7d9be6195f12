/*
 * Signs a document with the release signer loaded from the build's demo key file; when the key
 * cannot be loaded it prints why and returns an empty signature.
 */
#include "demo_signature.h"

#include "demo/release_signer.h"

#include <cstdio>

QByteArray demoSignature(const QByteArray &document, const QString &fileName)
{
    QString error;
    const auto signer = ReleaseSigner::fromKeyFile(QStringLiteral(QUORVEL_DEMO_SECRET_KEY), &error);
    if (!signer) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return {};
    }
    return signer->sign(document, fileName);
}
