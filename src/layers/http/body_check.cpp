#include "layers/http/body_check.h"

#include <openssl/evp.h>

namespace http
{

// OpenSSL's SHA-256 uses the processor's SHA instructions where there are some: several times
// the speed of Qt's own, which matters for a gigabyte that arrives at disk speed.
struct Sha256Check::State {
    EVP_MD_CTX *context = EVP_MD_CTX_new();
    bool good = context && EVP_DigestInit_ex(context, EVP_sha256(), nullptr) == 1;
    ~State() { EVP_MD_CTX_free(context); }
};

Sha256Check::Sha256Check(const QByteArray &expectedHex)
    : m_expected(expectedHex.trimmed().toLower()), m_state(new State)
{
}

Sha256Check::~Sha256Check()
{
    delete m_state;
}

void Sha256Check::add(QByteArrayView chunk)
{
    if (m_state->good && !chunk.isEmpty())
        m_state->good =
            EVP_DigestUpdate(m_state->context, chunk.data(), static_cast<size_t>(chunk.size())) == 1;
}

bool Sha256Check::passes(QString *why)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!m_state->good || EVP_DigestFinal_ex(m_state->context, digest, &length) != 1) {
        if (why)
            *why = QStringLiteral("SHA-256 could not be computed");
        return false;
    }
    m_state->good = false;
    const QByteArray actual =
        QByteArray(reinterpret_cast<const char *>(digest), static_cast<int>(length)).toHex();
    if (actual == m_expected)
        return true;
    if (why)
        *why = QStringLiteral("SHA-256 mismatch: expected %1, received %2")
                   .arg(QString::fromLatin1(m_expected), QString::fromLatin1(actual));
    return false;
}

bool Sha256Check::isDigest(const QString &text)
{
    const QString digest = text.trimmed();
    if (digest.size() != 64)
        return false;
    for (const QChar c : digest) {
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F')))
            return false;
    }
    return true;
}

} // namespace http
