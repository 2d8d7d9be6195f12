#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QMap>
#include <QString>
#include <optional>

// Detached signatures in minisign's format: Ed25519 over the BLAKE2b-512 hash of the signed
// bytes (the prehashed form, algorithm "ED"), and a second signature over that signature and
// the trusted comment. All cryptography is libsodium's; this file only reads and writes the
// format. Documents and files signed with Debian's minisign tool read here, and what
// sign() writes verifies with `minisign -V`.
namespace minisign
{

// A public key: the 8-byte key id and the 32-byte Ed25519 key.
struct PublicKey {
    QByteArray keyId;
    QByteArray key;
};

// Every public key in a text of keys: key files as `minisign -G` writes them (one or several,
// one after another) or bare base64 key lines; comment lines and blank lines are skipped, a
// line that is not a key is ignored.
QList<PublicKey> readPublicKeys(QByteArrayView text);

// The line of base64 that stands for a key in a key file (for messages and for tools).
QByteArray keyLine(const PublicKey &key);
// A key id as minisign prints it (16 upper-case hex digits, the id read as a little-endian number).
QByteArray keyIdText(const QByteArray &keyId);

// The BLAKE2b-512 hash of a body that arrives in parts, as prehashed signatures sign it.
class Prehash
{
public:
    Prehash();
    void add(QByteArrayView bytes);
    QByteArray result(); // 64 bytes; later calls give the same, and add() is ignored afterwards
private:
    // libsodium's crypto_generichash_state (checked in the source), kept opaque here.
    alignas(64) unsigned char m_state[384];
    QByteArray m_result;
};
QByteArray prehash(QByteArrayView bytes);

// A signature file is a few hundred bytes; a longer text is refused unread.
inline constexpr qsizetype maxSignatureTextBytes = 64 * 1024;

// A signature file, read but not yet checked.
struct Signature {
    QByteArray algorithm; // "ED" (prehashed); "Ed" (legacy) is read and refused by verify
    QByteArray keyId;
    QByteArray signature;       // 64 bytes
    QByteArray trustedComment;  // the text after "trusted comment: "
    QByteArray globalSignature; // 64 bytes
};
std::optional<Signature> readSignature(QByteArrayView text);

enum class Verdict {
    Good,
    Malformed,    // not a signature file, or legacy (not prehashed)
    UnknownKey,   // signed by a key that is not trusted
    BadSignature, // the bytes are not what was signed
    BadComment,   // the trusted comment is not what was signed
};
QString verdictText(Verdict verdict); // a short English phrase for logs

struct Verification {
    Verdict verdict = Verdict::Malformed;
    QByteArray trustedComment;
    bool good() const { return verdict == Verdict::Good; }
};

// Checks a signature file's text against the BLAKE2b-512 hash of the signed bytes and the
// trusted keys.
Verification verifyPrehashed(const QByteArray &prehash, QByteArrayView signatureText,
                             const QList<PublicKey> &keys);
Verification verify(QByteArrayView signedBytes, QByteArrayView signatureText, const QList<PublicKey> &keys);

// The trusted comment's tab-separated "name:value" fields ("timestamp:…", "file:…", "seq:…",
// "expires:…"); a field without a colon is ignored, the first of two equal names counts.
QMap<QByteArray, QByteArray> commentFields(const QByteArray &trustedComment);

// A secret key, as `minisign -G` writes it: unencrypted (-W) or encrypted with a password
// (scrypt, as minisign does).
struct SecretKey {
    QByteArray keyId;
    QByteArray secret; // 64 bytes: Ed25519 seed and public key
};
// Why a secret key could not be read.
enum class SecretKeyProblem {
    NotAKey,       // not a secret key file, or limits beyond minisign's own
    WrongPassword, // an encrypted key whose checksum fails with the password: minisign's reading too
    Damaged,       // an unencrypted key whose checksum or halves do not match
};
// nullopt for a text that is no secret key, a wrong password, or a damaged key (checksum), with
// the reason in problem.
std::optional<SecretKey> readSecretKey(QByteArrayView text, const QByteArray &password = {},
                                       SecretKeyProblem *problem = nullptr);
// Whether the text is a secret key file whose key is encrypted: reading it needs its password.
bool isEncryptedSecretKey(QByteArrayView text);
PublicKey publicKeyOf(const SecretKey &key);

struct KeyPair {
    SecretKey secretKey;
    QByteArray publicKeyFile; // "untrusted comment: …\n" + key line + "\n"
    QByteArray secretKeyFile; // unencrypted, as `minisign -G -W` writes it
};
// The public key file's comment is untrustedComment followed by the key id, as minisign writes it.
KeyPair generateKeyPair(const QByteArray &untrustedComment = "minisign public key");

// A whole signature file for bytes whose BLAKE2b-512 hash is prehash; empty for a comment that
// holds a line break (the format has one line for each) or a key that is not 64 bytes.
QByteArray signPrehashed(const QByteArray &prehash, const SecretKey &key, const QByteArray &trustedComment,
                         const QByteArray &untrustedComment = "signature from minisign secret key");
QByteArray sign(QByteArrayView bytes, const SecretKey &key, const QByteArray &trustedComment,
                const QByteArray &untrustedComment = "signature from minisign secret key");

} // namespace minisign
