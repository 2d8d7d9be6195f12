/*
 * Reads, writes, signs and verifies in the minisign format with libsodium. A public key is one
 * base64 line holding "Ed", an 8-byte key id and an Ed25519 key. A signature is four lines: an
 * untrusted comment, a signature over a BLAKE2b-512 prehash, a trusted comment, and a global
 * signature over that signature and the comment. Prehash hashes data in parts; verifyPrehashed and
 * signPrehashed work on its digest, while verify and sign hash whole bytes first. Secret key files
 * are decoded, decrypted with scrypt when protected by a password, and checked before a key is
 * returned.
 */
#include "layers/trust/minisign.h"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace minisign
{

namespace
{

// Prehash stores libsodium's hash state in its m_state buffer, and the build stops if that state
// needs more than 384 bytes or an alignment above 64.
static_assert(sizeof(crypto_generichash_state) <= 384 && alignof(crypto_generichash_state) <= 64,
              "Prehash::m_state holds libsodium's hash state");

constexpr qsizetype keyIdBytes = 8;
constexpr qsizetype hashBytes = crypto_generichash_BYTES_MAX; // BLAKE2b-512
constexpr qsizetype publicKeyBytes = crypto_sign_PUBLICKEYBYTES;
constexpr qsizetype secretKeyBytes = crypto_sign_SECRETKEYBYTES;
constexpr qsizetype signatureBytes = crypto_sign_BYTES;
constexpr qsizetype checksumBytes = 32;
constexpr qsizetype saltBytes = crypto_pwhash_scryptsalsa208sha256_SALTBYTES;
// Key id, secret key and checksum: the part that an encrypted key file hides.
constexpr qsizetype keynumBytes = keyIdBytes + secretKeyBytes + checksumBytes;
// "Ed", kdf algorithm, checksum algorithm, salt, opslimit, memlimit, keynum.
constexpr qsizetype secretKeyFileBytes = 2 + 2 + 2 + saltBytes + 8 + 8 + keynumBytes;
// Worked sizes: a public key line decodes to 2 + 8 + 32 = 42 bytes, a signature line to 2 + 8 + 64
// = 74, a keynum to 8 + 64 + 32 = 104, and a secret key file to 6 + 32 + 16 + 104 = 158.
constexpr qsizetype publicKeyFileBytes = 2 + keyIdBytes + publicKeyBytes;
constexpr qsizetype signatureLineBytes = 2 + keyIdBytes + signatureBytes;

// Plain arrays: the programs' static objects may sign or verify before dynamic initialisation here.
constexpr char untrustedPrefix[] = "untrusted comment: ";
constexpr char trustedPrefix[] = "trusted comment: ";

// libsodium must be initialised once before use; sodium_init is safe to call from any thread.
void ensureSodium()
{
    // The static local is initialised once, thread-safe by the language's rules, so sodium_init
    // runs a single time however many callers arrive together.
    static const bool ready = sodium_init() >= 0;
    Q_UNUSED(ready);
}

const unsigned char *bytes(const QByteArray &array)
{
    return reinterpret_cast<const unsigned char *>(array.constData());
}

unsigned char *bytes(QByteArray &array)
{
    return reinterpret_cast<unsigned char *>(array.data());
}

QByteArray toBase64(const QByteArray &binary)
{
    QByteArray text(qsizetype(sodium_base64_ENCODED_LEN(binary.size(), sodium_base64_VARIANT_ORIGINAL)),
                    '\0');
    sodium_bin2base64(text.data(), size_t(text.size()), bytes(binary), size_t(binary.size()),
                      sodium_base64_VARIANT_ORIGINAL);
    text.chop(1); // the terminating zero
    return text;
}

// Exactly expectedSize bytes from a whole line of base64, or nothing.
std::optional<QByteArray> fromBase64(QByteArrayView line, qsizetype expectedSize)
{
    // A line longer than the base64 of expectedSize can be is refused before decoding: 42 bytes
    // allow at most (42 + 2) / 3 * 4 = 56 characters.
    if (line.isEmpty() || line.size() > (expectedSize + 2) / 3 * 4)
        return std::nullopt;
    QByteArray binary(expectedSize, '\0');
    size_t length = 0;
    const char *end = nullptr;
    // Decoding must consume the whole line and yield exactly expectedSize bytes, so stray
    // characters or a short value give nothing.
    if (sodium_base642bin(bytes(binary), size_t(binary.size()), line.data(), size_t(line.size()), nullptr,
                          &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != line.data() + line.size() || qsizetype(length) != expectedSize)
        return std::nullopt;
    return binary;
}

// The text's lines without their line ends ("\n" or "\r\n"); a last line without one counts.
QList<QByteArrayView> lines(QByteArrayView text)
{
    QList<QByteArrayView> result;
    // Example: "a\r\nb\n" gives "a" and "b"; a final line end adds no empty last line, but an
    // empty line in the middle is kept.
    while (!text.isEmpty()) {
        const qsizetype end = text.indexOf('\n');
        QByteArrayView line = end < 0 ? text : text.first(end);
        if (line.endsWith('\r'))
            line.chop(1);
        result.append(line);
        text = end < 0 ? QByteArrayView() : text.sliced(end + 1);
    }
    return result;
}

QByteArray blake2b256(const QByteArray &input)
{
    // The key checksum is an unkeyed BLAKE2b digest of 32 bytes.
    QByteArray digest(checksumBytes, '\0');
    crypto_generichash(bytes(digest), size_t(digest.size()), bytes(input), size_t(input.size()), nullptr, 0);
    return digest;
}

quint64 readLittleEndian64(const QByteArray &array, qsizetype offset)
{
    quint64 value = 0;
    // Bytes are taken from the highest offset down, so the bytes 01 00 00 00 00 00 00 00 read as
    // 1.
    for (int i = 7; i >= 0; --i)
        value = (value << 8) | quint8(array.at(offset + i));
    return value;
}

// The checksum of an unencrypted key as minisign -W writes it: none, all zero.
bool isAllZero(const QByteArray &array)
{
    return std::all_of(array.cbegin(), array.cend(), [](char c) { return c == 0; });
}

} // namespace

QList<PublicKey> readPublicKeys(QByteArrayView text)
{
    ensureSodium();
    QList<PublicKey> keys;
    for (QByteArrayView line : lines(text)) {
        const auto binary = fromBase64(line.trimmed(), publicKeyFileBytes);
        // Lines that are not a 42-byte base64 value starting with "Ed", such as the untrusted
        // comment, are skipped without error; several key lines give several keys.
        if (binary && binary->startsWith("Ed"))
            keys.append({binary->mid(2, keyIdBytes), binary->mid(2 + keyIdBytes)});
    }
    return keys;
}

QByteArray keyLine(const PublicKey &key)
{
    ensureSodium();
    // The inverse of readPublicKeys for one key: "Ed", the id and the key as one base64 line, with
    // no line end.
    return toBase64("Ed" + key.keyId + key.key);
}

QByteArray keyIdText(const QByteArray &keyId)
{
    // The id is shown as a little-endian 64-bit number in upper-case hex: the bytes 01 02 … 08
    // print as 0807060504030201.
    QByteArray reversed = keyId;
    std::reverse(reversed.begin(), reversed.end());
    return reversed.toHex().toUpper();
}

Prehash::Prehash()
{
    ensureSodium();
    // The hash is unkeyed with a 64-byte output, the size that verifyPrehashed and signPrehashed
    // require of a prehash.
    crypto_generichash_init(reinterpret_cast<crypto_generichash_state *>(m_state), nullptr, 0, hashBytes);
}

void Prehash::add(QByteArrayView part)
{
    // Once result has been taken, further parts are ignored, because the state has been finalised.
    if (m_result.isEmpty())
        crypto_generichash_update(reinterpret_cast<crypto_generichash_state *>(m_state),
                                  reinterpret_cast<const unsigned char *>(part.data()), size_t(part.size()));
}

QByteArray Prehash::result()
{
    // The digest is computed once and cached, so repeated calls give the same bytes.
    if (m_result.isEmpty()) {
        m_result.resize(hashBytes);
        crypto_generichash_final(reinterpret_cast<crypto_generichash_state *>(m_state), bytes(m_result),
                                 size_t(m_result.size()));
    }
    return m_result;
}

QByteArray prehash(QByteArrayView bytes)
{
    Prehash hash;
    hash.add(bytes);
    return hash.result();
}

std::optional<Signature> readSignature(QByteArrayView text)
{
    ensureSodium();
    if (text.size() > maxSignatureTextBytes)
        return std::nullopt;
    const QList<QByteArrayView> line = lines(text);
    // The four lines must come in this order: the untrusted comment, the signature line, the
    // trusted comment, the global signature. Any lines after them are ignored.
    if (line.size() < 4 || !line[0].startsWith(untrustedPrefix) || !line[2].startsWith(trustedPrefix))
        return std::nullopt;
    const auto signatureLine = fromBase64(line[1].trimmed(), signatureLineBytes);
    const auto globalSignature = fromBase64(line[3].trimmed(), signatureBytes);
    if (!signatureLine || !globalSignature)
        return std::nullopt;
    const QByteArray algorithm = signatureLine->first(2);
    // Both "ED" and "Ed" are read here, but verifyPrehashed accepts only "ED", the mark that
    // signPrehashed writes.
    if (algorithm != "ED" && algorithm != "Ed")
        return std::nullopt;
    // The trusted comment is kept without its prefix, exactly as signed.
    return Signature{algorithm, signatureLine->mid(2, keyIdBytes), signatureLine->mid(2 + keyIdBytes),
                     line[2].sliced(qstrlen(trustedPrefix)).toByteArray(), *globalSignature};
}

QString verdictText(Verdict verdict)
{
    switch (verdict) {
    case Verdict::Good:
        return QStringLiteral("good signature");
    case Verdict::Malformed:
        return QStringLiteral("no readable prehashed signature");
    case Verdict::UnknownKey:
        return QStringLiteral("signed by an untrusted key");
    case Verdict::BadSignature:
        return QStringLiteral("the signature does not match the data");
    case Verdict::BadComment:
        return QStringLiteral("the signature does not match the trusted comment");
    }
    // A value outside the enum gives empty text.
    return {};
}

Verification verifyPrehashed(const QByteArray &prehash, QByteArrayView signatureText,
                             const QList<PublicKey> &keys)
{
    const auto signature = readSignature(signatureText);
    // An "Ed" signature or a prehash of the wrong length is Malformed, which verdictText words as
    // "no readable prehashed signature".
    if (!signature || signature->algorithm != "ED" || prehash.size() != hashBytes)
        return {Verdict::Malformed, {}};
    // Starts as UnknownKey and keeps the last failure among keys with the signature's id, so a
    // later key with the same id can still give Good.
    Verdict verdict = Verdict::UnknownKey;
    // The global signature covers the 64-byte signature followed by the trusted comment, which
    // binds the comment to this signature.
    const QByteArray signedComment = signature->signature + signature->trustedComment;
    for (const PublicKey &key : keys) {
        // Keys with another id, or of the wrong length for libsodium, are skipped.
        if (key.keyId != signature->keyId || key.key.size() != publicKeyBytes)
            continue;
        if (crypto_sign_verify_detached(bytes(signature->signature), bytes(prehash), size_t(prehash.size()),
                                        bytes(key.key)) != 0) {
            verdict = Verdict::BadSignature;
            continue;
        }
        if (crypto_sign_verify_detached(bytes(signature->globalSignature), bytes(signedComment),
                                        size_t(signedComment.size()), bytes(key.key)) != 0) {
            verdict = Verdict::BadComment;
            continue;
        }
        return {Verdict::Good, signature->trustedComment};
    }
    return {verdict, {}};
}

Verification verify(QByteArrayView signedBytes, QByteArrayView signatureText, const QList<PublicKey> &keys)
{
    return verifyPrehashed(prehash(signedBytes), signatureText, keys);
}

QMap<QByteArray, QByteArray> commentFields(const QByteArray &trustedComment)
{
    QMap<QByteArray, QByteArray> fields;
    // Example: "timestamp:1\tfile:a:b\tfile:c" gives timestamp 1 and file "a:b". Only the first
    // colon splits a field, the first of duplicate names wins, and a field with nothing before its
    // colon is dropped.
    for (const QByteArray &field : trustedComment.split('\t')) {
        const qsizetype colon = field.indexOf(':');
        if (colon > 0 && !fields.contains(field.first(colon)))
            fields.insert(field.first(colon), field.sliced(colon + 1));
    }
    return fields;
}

namespace
{
// The key line of a secret key file: "Ed", the key derivation ("Sc" or none), "B2", the rest.
std::optional<QByteArray> secretKeyBinary(QByteArrayView text)
{
    // Only the first maxSignatureTextBytes bytes are looked at. The first line that is neither
    // blank nor an untrusted comment must be the key; anything else there ends the search with
    // nothing.
    for (QByteArrayView line : lines(text.first(std::min<qsizetype>(text.size(), maxSignatureTextBytes)))) {
        if (!line.startsWith(untrustedPrefix) && !line.trimmed().isEmpty()) {
            const auto binary = fromBase64(line.trimmed(), secretKeyFileBytes);
            if (!binary || !binary->startsWith("Ed") || binary->mid(4, 2) != "B2")
                return std::nullopt;
            return binary;
        }
    }
    return std::nullopt;
}
} // namespace

bool isEncryptedSecretKey(QByteArrayView text)
{
    const auto binary = secretKeyBinary(text);
    // The two bytes at offset 2 name the key derivation, and "Sc" means scrypt.
    return binary && binary->mid(2, 2) == "Sc";
}

std::optional<SecretKey> readSecretKey(QByteArrayView text, const QByteArray &password,
                                       SecretKeyProblem *problem)
{
    ensureSodium();
    const auto fail = [problem](SecretKeyProblem why) {
        if (problem)
            *problem = why;
        return std::nullopt;
    };
    const std::optional<QByteArray> binary = secretKeyBinary(text);
    if (!binary)
        return fail(SecretKeyProblem::NotAKey);
    // Layout after "Ed": the kdf at 2, the checksum algorithm at 4, the 32-byte salt at 6,
    // opslimit at 38, memlimit at 46, then the 104-byte keynum at 54.
    const QByteArray kdf = binary->mid(2, 2);
    const QByteArray salt = binary->mid(6, saltBytes);
    const quint64 opsLimit = readLittleEndian64(*binary, 6 + saltBytes);
    const quint64 memLimit = readLittleEndian64(*binary, 6 + saltBytes + 8);
    QByteArray keynum = binary->sliced(6 + saltBytes + 16);
    const bool encrypted = kdf == "Sc";
    // An unencrypted key must have two zero bytes where the kdf goes; anything else is refused as
    // NotAKey.
    if (!encrypted && !isAllZero(kdf))
        return fail(SecretKeyProblem::NotAKey);
    if (encrypted) {
        // minisign's own settings are the "sensitive" limits; larger ones would let a hostile
        // key file take the machine's memory and time.
        if (opsLimit > crypto_pwhash_scryptsalsa208sha256_OPSLIMIT_SENSITIVE ||
            memLimit > crypto_pwhash_scryptsalsa208sha256_MEMLIMIT_SENSITIVE)
            return fail(SecretKeyProblem::NotAKey);
        QByteArray stream(keynumBytes, '\0');
        // A failing scrypt run is also reported as NotAKey.
        if (crypto_pwhash_scryptsalsa208sha256(bytes(stream), size_t(stream.size()), password.constData(),
                                               size_t(password.size()), bytes(salt), opsLimit,
                                               size_t(memLimit)) != 0)
            return fail(SecretKeyProblem::NotAKey);
        // The keynum is XORed with the scrypt output, so a wrong password still yields 104 bytes,
        // only wrong ones.
        for (qsizetype i = 0; i < keynumBytes; ++i)
            keynum[i] = char(keynum[i] ^ stream[i]);
        sodium_memzero(stream.data(), size_t(stream.size()));
    }
    SecretKey key{keynum.first(keyIdBytes), keynum.mid(keyIdBytes, secretKeyBytes)};
    const QByteArray checksum = keynum.sliced(keyIdBytes + secretKeyBytes);
    const QByteArray expected = blake2b256("Ed" + key.keyId + key.secret);
    // The checksum covers "Ed", the key id and the secret key. An all-zero checksum is accepted
    // only for an unencrypted key.
    const bool checksumGood =
        sodium_memcmp(checksum.constData(), expected.constData(), size_t(checksumBytes)) == 0 ||
        (!encrypted && isAllZero(checksum));
    // The key's public half must be the one its seed makes, or it signs what nobody can verify.
    std::array<unsigned char, publicKeyBytes> derivedPublic;
    std::array<unsigned char, secretKeyBytes> derivedSecret;
    // libsodium's secret key is the 32-byte seed followed by the public key, so the first 32 bytes
    // rebuild a pair whose public half must equal bytes 32 to 63.
    crypto_sign_seed_keypair(derivedPublic.data(), derivedSecret.data(), bytes(key.secret));
    const bool halvesMatch =
        std::memcmp(derivedPublic.data(), key.secret.constData() + 32, publicKeyBytes) == 0;
    sodium_memzero(derivedSecret.data(), derivedSecret.size());
    // Secrets are cleared before any return, the failing ones below included.
    sodium_memzero(keynum.data(), size_t(keynum.size()));
    // A wrong password decrypts to bytes whose checksum fails, as minisign reads it too.
    if (!checksumGood)
        return fail(encrypted ? SecretKeyProblem::WrongPassword : SecretKeyProblem::Damaged);
    // The checksum is judged before the halves, so a wrong password reports WrongPassword rather
    // than Damaged.
    if (!halvesMatch)
        return fail(SecretKeyProblem::Damaged);
    return key;
}

PublicKey publicKeyOf(const SecretKey &key)
{
    // The public key is the last 32 of the 64 secret-key bytes.
    return {key.keyId, key.secret.mid(secretKeyBytes - publicKeyBytes)};
}

KeyPair generateKeyPair(const QByteArray &untrustedComment)
{
    ensureSodium();
    SecretKey secretKey{QByteArray(keyIdBytes, '\0'), QByteArray(secretKeyBytes, '\0')};
    QByteArray publicKey(publicKeyBytes, '\0');
    // The key id is 8 random bytes and is not derived from the key.
    randombytes_buf(secretKey.keyId.data(), size_t(keyIdBytes));
    crypto_sign_keypair(bytes(publicKey), bytes(secretKey.secret));

    const QByteArray keynum =
        secretKey.keyId + secretKey.secret + blake2b256("Ed" + secretKey.keyId + secretKey.secret);
    // The header marks the key unencrypted: "Ed", two zero kdf bytes, "B2", then 48 zero bytes for
    // the salt, opslimit and memlimit, so the file decodes to 6 + 48 + 104 = 158 bytes, as
    // secretKeyBinary expects.
    const QByteArray unencryptedHeader =
        QByteArray("Ed") + QByteArray(2, '\0') + "B2" + QByteArray(saltBytes + 16, '\0');
    KeyPair pair;
    pair.secretKey = secretKey;
    // The public key file's comment line ends with the key id in keyIdText form, and the key line
    // follows it.
    pair.publicKeyFile = QByteArray(untrustedPrefix) + untrustedComment + ' ' + keyIdText(secretKey.keyId) +
                         '\n' + keyLine({secretKey.keyId, publicKey}) + '\n';
    pair.secretKeyFile = QByteArray(untrustedPrefix) + "minisign unencrypted secret key\n" +
                         toBase64(unencryptedHeader + keynum) + '\n';
    return pair;
}

QByteArray signPrehashed(const QByteArray &prehash, const SecretKey &key, const QByteArray &trustedComment,
                         const QByteArray &untrustedComment)
{
    ensureSodium();
    const auto breaksLine = [](const QByteArray &comment) {
        return comment.contains('\n') || comment.contains('\r');
    };
    // A line break in either comment would shift the four lines that readSignature expects; a key
    // or prehash of the wrong size also gives empty bytes instead of a signature.
    if (breaksLine(trustedComment) || breaksLine(untrustedComment) || key.secret.size() != secretKeyBytes ||
        key.keyId.size() != keyIdBytes || prehash.size() != hashBytes)
        return {};
    QByteArray signature(signatureBytes, '\0');
    crypto_sign_detached(bytes(signature), nullptr, bytes(prehash), size_t(prehash.size()),
                         bytes(key.secret));
    // The second signature covers the first one plus the trusted comment, which is what
    // verifyPrehashed checks.
    const QByteArray signedComment = signature + trustedComment;
    QByteArray globalSignature(signatureBytes, '\0');
    crypto_sign_detached(bytes(globalSignature), nullptr, bytes(signedComment), size_t(signedComment.size()),
                         bytes(key.secret));
    // "ED" marks the signature as made over the prehash.
    return QByteArray(untrustedPrefix) + untrustedComment + '\n' + toBase64("ED" + key.keyId + signature) +
           '\n' + trustedPrefix + trustedComment + '\n' + toBase64(globalSignature) + '\n';
}

QByteArray sign(QByteArrayView bytes, const SecretKey &key, const QByteArray &trustedComment,
                const QByteArray &untrustedComment)
{
    // The counterpart of verify: hash the whole bytes, then sign the digest.
    return signPrehashed(prehash(bytes), key, trustedComment, untrustedComment);
}

} // namespace minisign
