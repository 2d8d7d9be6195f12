/*
 * Tests the minisign layer: signing, verifying, and reading public keys, secret keys and
 * trusted-comment fields. Interop tests run the real minisign tool through runMinisign on files in
 * a temporary folder, both ways: signatures and keys made here must serve minisign, and minisign's
 * must serve here. One parameterised table changes a single part of a good signature, its data or
 * the trusted keys and checks the Verdict; another feeds texts that must read as no key and no
 * signature. Smaller tests cover the prehash, several keys in one text, the printed key id and the
 * parsing of comment fields.
 */
#include "layers/trust/minisign.h"

#include "support/test_files.h"
#include "tool_run.h"

#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

using minisign::Verdict;

namespace
{

QString text(const QByteArray &bytes)
{
    return QString::fromUtf8(bytes);
}

// A key pair made by the real minisign in dir, unencrypted, or encrypted with password.
struct MinisignKeys {
    QString publicKey;
    QString secretKey;
};
// minisign -G writes both files; -W asks for an unencrypted key. The password goes twice on
// standard input, once for minisign's question and once for its confirmation.
MinisignKeys minisignKeyPair(const QTemporaryDir &dir, const QByteArray &password = {})
{
    const MinisignKeys keys{dir.filePath(QStringLiteral("ms.pub")), dir.filePath(QStringLiteral("ms.key"))};
    QStringList arguments{QStringLiteral("-G"), QStringLiteral("-p"), keys.publicKey, QStringLiteral("-s"),
                          keys.secretKey};
    if (password.isEmpty())
        arguments.append(QStringLiteral("-W"));
    const ToolRun run = runMinisign(arguments, password + '\n' + password + '\n');
    // EXPECT rather than ASSERT, since googletest's ASSERT cannot be used in a function that
    // returns a value; the paths are returned even on failure.
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    return keys;
}

TEST(MinisignInterop, OurSignaturesVerifyWithMinisign)
{
    QTemporaryDir dir;
    const minisign::KeyPair pair = minisign::generateKeyPair();
    const QString publicKey = dir.filePath(QStringLiteral("our.pub"));
    const QString data = dir.filePath(QStringLiteral("data.bin"));
    writeFile(publicKey, pair.publicKeyFile);
    // 16 bytes holding a NUL and 0xff, repeated to 16000 bytes, so binary content is signed, not
    // only text.
    writeFile(data, QByteArray("release bytes\0\xff", 16).repeated(1000));
    // Signed over the file's bytes, with a trusted comment that minisign must then print
    // unchanged.
    writeFile(data + ".minisig",
              minisign::sign(readFile(data), pair.secretKey, "timestamp:1\tfile:data.bin\tseq:7"));

    // Both ways of naming the key to minisign are tried: the key line itself with -P and the key
    // file with -p.
    const QString keyLine = text(minisign::keyLine(minisign::publicKeyOf(pair.secretKey)));
    for (const QStringList &key :
         {QStringList{QStringLiteral("-P"), keyLine}, QStringList{QStringLiteral("-p"), publicKey}}) {
        // -H: minisign accepts the prehashed form only.
        const ToolRun run = runMinisign(
            QStringList{QStringLiteral("-V"), QStringLiteral("-H"), QStringLiteral("-m"), data} + key);
        EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
        // The trusted comment minisign prints must be exactly the one signed here, tabs included.
        EXPECT_TRUE(run.output.contains("Trusted comment: timestamp:1\tfile:data.bin\tseq:7"))
            << run.output.toStdString();
    }
}

TEST(MinisignInterop, MinisignSignaturesVerifyWithOurs)
{
    QTemporaryDir dir;
    const MinisignKeys keys = minisignKeyPair(dir);
    const QString data = dir.filePath(QStringLiteral("data.bin"));
    writeFile(data, "a file signed by minisign\n");
    // The public key file written by minisign must yield exactly one key.
    const QList<minisign::PublicKey> trusted = minisign::readPublicKeys(readFile(keys.publicKey));
    ASSERT_EQ(trusted.size(), 1);

    struct Case {
        QStringList comment;
        QByteArray expected; // the trusted comment, or its start
    };
    // Without -t, minisign writes its own trusted comment, starting with "timestamp:"; with -t,
    // the given text, non-ASCII letters included, must come back unchanged.
    for (const Case &c :
         {Case{{}, "timestamp:"},
          Case{{QStringLiteral("-t"), QStringLiteral("seq:3\texpires:99 ünï")}, "seq:3\texpires:99 ünï"}}) {
        const ToolRun run = runMinisign(QStringList{QStringLiteral("-S"), QStringLiteral("-s"),
                                                    keys.secretKey, QStringLiteral("-m"), data} +
                                        c.comment);
        ASSERT_EQ(run.exitCode, 0) << run.output.toStdString();
        const minisign::Verification verification =
            minisign::verify(readFile(data), readFile(data + ".minisig"), trusted);
        EXPECT_EQ(verification.verdict, Verdict::Good);
        EXPECT_TRUE(verification.trustedComment.startsWith(c.expected))
            << verification.trustedComment.toStdString();
        if (c.comment.isEmpty()) {
            // The fields of minisign's own comment are tab-separated, so commentFields finds the
            // file name as minisign wrote it.
            EXPECT_EQ(minisign::commentFields(verification.trustedComment).value("file"), "data.bin");
        }
    }
}

TEST(MinisignInterop, UnencryptedSecretKeyOfMinisignSignsForMinisign)
{
    QTemporaryDir dir;
    const MinisignKeys keys = minisignKeyPair(dir);
    // An unencrypted minisign secret key reads without a password, and its public half must equal
    // the published key in both id and key bytes.
    const auto secret = minisign::readSecretKey(readFile(keys.secretKey));
    ASSERT_TRUE(secret.has_value());
    const QList<minisign::PublicKey> published = minisign::readPublicKeys(readFile(keys.publicKey));
    ASSERT_EQ(published.size(), 1);
    EXPECT_EQ(minisign::publicKeyOf(*secret).keyId, published[0].keyId);
    EXPECT_EQ(minisign::publicKeyOf(*secret).key, published[0].key);

    const QString data = dir.filePath(QStringLiteral("data.bin"));
    writeFile(data, "signed by us with minisign's key");
    // Our signature, made with minisign's key, is verified by minisign against its own public key
    // file.
    writeFile(data + ".minisig", minisign::sign(readFile(data), *secret, "file:data.bin"));
    const ToolRun run =
        runMinisign({QStringLiteral("-V"), QStringLiteral("-p"), keys.publicKey, QStringLiteral("-m"), data});
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
}

TEST(MinisignInterop, OurSecretKeyFileServesMinisign)
{
    QTemporaryDir dir;
    const minisign::KeyPair pair = minisign::generateKeyPair();
    const QString secretKey = dir.filePath(QStringLiteral("our.key"));
    const QString data = dir.filePath(QStringLiteral("data.bin"));
    writeFile(secretKey, pair.secretKeyFile);
    writeFile(data, "signed by minisign with our key");
    // -W tells minisign that the key is not encrypted, so the key file written here has to be in
    // that form; the signature minisign makes must then verify here.
    const ToolRun run = runMinisign({QStringLiteral("-S"), QStringLiteral("-W"), QStringLiteral("-s"),
                                     secretKey, QStringLiteral("-m"), data});
    ASSERT_EQ(run.exitCode, 0) << run.output.toStdString();
    EXPECT_TRUE(
        minisign::verify(readFile(data), readFile(data + ".minisig"), {minisign::publicKeyOf(pair.secretKey)})
            .good());
    // Reading that key file back gives the same secret bytes.
    const auto again = minisign::readSecretKey(pair.secretKeyFile);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->secret, pair.secretKey.secret);
}

TEST(MinisignInterop, EncryptedSecretKeyOfMinisignOpensWithItsPasswordOnlyAndSaysWhenItIsWrong)
{
    QTemporaryDir dir;
    const MinisignKeys keys = minisignKeyPair(dir, "kitchen-password");
    const QByteArray keyText = readFile(keys.secretKey);
    EXPECT_TRUE(minisign::isEncryptedSecretKey(keyText));
    // Starts at NotAKey, so each call below shows that it writes problem.
    minisign::SecretKeyProblem problem = minisign::SecretKeyProblem::NotAKey;
    EXPECT_FALSE(minisign::readSecretKey(keyText, "wrong-password", &problem).has_value());
    EXPECT_EQ(problem, minisign::SecretKeyProblem::WrongPassword);
    // Giving no password for an encrypted key also counts as a wrong password.
    EXPECT_FALSE(minisign::readSecretKey(keyText, {}, &problem).has_value());
    EXPECT_EQ(problem, minisign::SecretKeyProblem::WrongPassword);
    const auto secret = minisign::readSecretKey(keyText, "kitchen-password");
    ASSERT_TRUE(secret.has_value());

    // An unencrypted key needs no password; one whose bytes were damaged says so, not "password".
    const QByteArray plain = minisign::generateKeyPair().secretKeyFile;
    EXPECT_FALSE(minisign::isEncryptedSecretKey(plain));
    EXPECT_FALSE(minisign::isEncryptedSecretKey("untrusted comment: x\nnot a key\n"));
    // The key is the second line of the file. One bit is flipped 40 bytes from the end of its
    // decoded bytes, so the key must be reported Damaged even though no password is involved.
    QByteArray binary = QByteArray::fromBase64(plain.split('\n').at(1));
    binary[binary.size() - 40] = char(binary[binary.size() - 40] ^ 1);
    EXPECT_FALSE(
        minisign::readSecretKey(plain.split('\n').at(0) + '\n' + binary.toBase64() + '\n', {}, &problem));
    EXPECT_EQ(problem, minisign::SecretKeyProblem::Damaged);
    // Text that is no key at all is NotAKey, not Damaged.
    EXPECT_FALSE(minisign::readSecretKey("no key at all", {}, &problem));
    EXPECT_EQ(problem, minisign::SecretKeyProblem::NotAKey);

    const QString data = dir.filePath(QStringLiteral("data.bin"));
    writeFile(data, "signed with a decrypted key");
    writeFile(data + ".minisig", minisign::sign(readFile(data), *secret, "file:data.bin"));
    // minisign checks a signature made with the decrypted key against its own public key file,
    // which shows that decryption gave the right secret.
    const ToolRun run =
        runMinisign({QStringLiteral("-V"), QStringLiteral("-p"), keys.publicKey, QStringLiteral("-m"), data});
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
}

TEST(MinisignInterop, LegacySignatureOfMinisignIsReadAndRefused)
{
    QTemporaryDir dir;
    const MinisignKeys keys = minisignKeyPair(dir);
    const QString data = dir.filePath(QStringLiteral("data.bin"));
    writeFile(data, "legacy");
    // -l makes minisign write the legacy form, which is not prehashed.
    const ToolRun run = runMinisign({QStringLiteral("-S"), QStringLiteral("-l"), QStringLiteral("-s"),
                                     keys.secretKey, QStringLiteral("-m"), data});
    ASSERT_EQ(run.exitCode, 0) << run.output.toStdString();
    const QByteArray signature = readFile(data + ".minisig");
    // The legacy signature still parses, with its algorithm read as "Ed", but verify refuses it as
    // Malformed.
    ASSERT_TRUE(minisign::readSignature(signature).has_value());
    EXPECT_EQ(minisign::readSignature(signature)->algorithm, "Ed");
    EXPECT_EQ(minisign::verify(readFile(data), signature, minisign::readPublicKeys(readFile(keys.publicKey)))
                  .verdict,
              Verdict::Malformed);
}

// One signed text and the ways an attacker or a broken server changes it.
struct Signed {
    QByteArray data;
    QByteArray signature;
    QList<minisign::PublicKey> keys;
};

QList<QByteArray> signatureLines(const QByteArray &signature)
{
    return signature.split('\n');
}

// Flips one byte of the decoded base64 line number line, at offset.
QByteArray flipDecodedByte(const QByteArray &signature, int line, int offset)
{
    // The line is base64: decoding it, flipping the low bit of one byte and encoding again keeps
    // the line well formed, with only that one byte changed.
    QList<QByteArray> lines = signatureLines(signature);
    QByteArray decoded = QByteArray::fromBase64(lines[line]);
    decoded[offset] = char(decoded[offset] ^ 0x01);
    lines[line] = decoded.toBase64();
    return lines.join('\n');
}

struct TamperCase {
    const char *name;
    std::function<void(Signed &)> change;
    Verdict verdict;
    // Names each case in googletest's output.
    friend void PrintTo(const TamperCase &c, std::ostream *os) { *os << c.name; }
};

class SignatureTampering : public ::testing::TestWithParam<TamperCase>
{
};

TEST_P(SignatureTampering, GivesTheVerdict)
{
    // One key pair made once and shared by all cases; keys holds only its public half.
    static const minisign::KeyPair pair = minisign::generateKeyPair();
    Signed item{"the update list's bytes\n", {}, {minisign::publicKeyOf(pair.secretKey)}};
    item.signature =
        minisign::sign(item.data, pair.secretKey, "timestamp:1\tfile:index.php\tseq:2\texpires:3");
    // The case changes the data, the signature or the keys before verification.
    GetParam().change(item);
    const minisign::Verification verification = minisign::verify(item.data, item.signature, item.keys);
    EXPECT_EQ(verification.verdict, GetParam().verdict);
    // A trusted comment is handed out only with a Good verdict.
    EXPECT_EQ(verification.trustedComment.isEmpty(), GetParam().verdict != Verdict::Good);
}

// 32 MiB of 'A' after a comment line, so that oversized signature text must be refused as
// Malformed.
const QByteArray hugeText = QByteArray("untrusted comment: x\n") + QByteArray(32 * 1024 * 1024, 'A');

INSTANTIATE_TEST_SUITE_P(
    Cases, SignatureTampering,
    ::testing::Values(
        TamperCase{"untouched", [](Signed &) {}, Verdict::Good},
        TamperCase{"crlf_line_ends", [](Signed &s) { s.signature.replace("\n", "\r\n"); }, Verdict::Good},
        TamperCase{"no_last_line_end", [](Signed &s) { s.signature.chop(1); }, Verdict::Good},
        TamperCase{"data_byte", [](Signed &s) { s.data[3] = 'X'; }, Verdict::BadSignature},
        TamperCase{"data_longer", [](Signed &s) { s.data.append('\n'); }, Verdict::BadSignature},
        TamperCase{"signature_byte", [](Signed &s) { s.signature = flipDecodedByte(s.signature, 1, 40); },
                   Verdict::BadSignature},
        TamperCase{"key_id_byte", [](Signed &s) { s.signature = flipDecodedByte(s.signature, 1, 4); },
                   Verdict::UnknownKey},
        TamperCase{"trusted_comment", [](Signed &s) { s.signature.replace("seq:2", "seq:9"); }, Verdict::BadComment},
        TamperCase{"trusted_comment_appended", [](Signed &s) { s.signature.replace("expires:3", "expires:30"); },
                   Verdict::BadComment},
        TamperCase{"global_signature_byte", [](Signed &s) { s.signature = flipDecodedByte(s.signature, 3, 10); },
                   Verdict::BadComment},
        TamperCase{"another_key", [](Signed &s) { s.keys = {minisign::publicKeyOf(minisign::generateKeyPair().secretKey)}; },
                   Verdict::UnknownKey},
        TamperCase{"another_key_with_the_same_id",
                   [](Signed &s) {
                       // A different key carrying the signer's id: the key is found by its id, so
                       // the signature check itself fails, unlike another_key, whose id matches
                       // nothing.
                       minisign::PublicKey forged = minisign::publicKeyOf(minisign::generateKeyPair().secretKey);
                       forged.keyId = s.keys[0].keyId;
                       s.keys = {forged};
                   },
                   Verdict::BadSignature},
        TamperCase{"no_keys", [](Signed &s) { s.keys.clear(); }, Verdict::UnknownKey},
        TamperCase{"legacy_algorithm",
                   [](Signed &s) {
                       QList<QByteArray> lines = signatureLines(s.signature);
                       // Replaces the 2 algorithm bytes with "Ed", the legacy tag, and keeps the
                       // rest.
                       lines[1] = "Ed" + QByteArray::fromBase64(lines[1]).sliced(2);
                       lines[1] = lines[1].toBase64();
                       s.signature = lines.join('\n');
                   },
                   Verdict::Malformed},
        TamperCase{"unknown_algorithm",
                   [](Signed &s) {
                       QList<QByteArray> lines = signatureLines(s.signature);
                       // An algorithm tag that the verifier does not know.
                       lines[1] = ("XX" + QByteArray::fromBase64(lines[1]).sliced(2)).toBase64();
                       s.signature = lines.join('\n');
                   },
                   Verdict::Malformed},
        TamperCase{"truncated", [](Signed &s) { s.signature.truncate(s.signature.size() / 2); }, Verdict::Malformed},
        TamperCase{"last_line_cut", [](Signed &s) { s.signature.chop(10); }, Verdict::Malformed},
        TamperCase{"empty", [](Signed &s) { s.signature.clear(); }, Verdict::Malformed},
        TamperCase{"error_page", [](Signed &s) { s.signature = "<html><body>404 Not Found</body></html>\n"; },
                   Verdict::Malformed},
        TamperCase{"binary_garbage", [](Signed &s) { s.signature = QByteArray(300, '\0') + "\xff\xfe\n\n\n\n"; },
                   Verdict::Malformed},
        TamperCase{"huge", [](Signed &s) { s.signature = hugeText; }, Verdict::Malformed},
        TamperCase{"huge_after_a_good_signature", [](Signed &s) { s.signature += hugeText; }, Verdict::Malformed},
        TamperCase{"missing_trusted_comment_line",
                   [](Signed &s) {
                       QList<QByteArray> lines = signatureLines(s.signature);
                       // Without the trusted comment line, the global signature moves up to index
                       // 2.
                       lines.removeAt(2);
                       s.signature = lines.join('\n');
                   },
                   Verdict::Malformed},
        TamperCase{"untrusted_comment_missing",
                   [](Signed &s) { s.signature = s.signature.sliced(s.signature.indexOf('\n') + 1); },
                   Verdict::Malformed},
        TamperCase{"signature_line_longer",
                   [](Signed &s) {
                       QList<QByteArray> lines = signatureLines(s.signature);
                       lines[1] = (QByteArray::fromBase64(lines[1]) + "x").toBase64();
                       s.signature = lines.join('\n');
                   },
                   Verdict::Malformed}),
    [](const ::testing::TestParamInfo<TamperCase> &info) { return std::string(info.param.name); });

TEST(MinisignSignature, UntrustedCommentIsNotSigned)
{
    const minisign::KeyPair pair = minisign::generateKeyPair();
    QByteArray signature = minisign::sign("data", pair.secretKey, "file:x");
    // The untrusted comment line is covered by no signature, so rewriting it leaves the verdict
    // Good.
    signature.replace("signature from minisign secret key", "anything at all");
    EXPECT_TRUE(minisign::verify("data", signature, {minisign::publicKeyOf(pair.secretKey)}).good());
}

TEST(MinisignSignature, CommentWithALineBreakIsNotSigned)
{
    const minisign::KeyPair pair = minisign::generateKeyPair();
    // A line break inside a comment would split the signature text into extra lines, so sign
    // returns empty, both for the trusted comment and for a CR in the further text argument.
    EXPECT_TRUE(minisign::sign("data", pair.secretKey, "seq:1\nexpires:2").isEmpty());
    EXPECT_TRUE(minisign::sign("data", pair.secretKey, "seq:1", "two\rlines").isEmpty());
}

TEST(MinisignPrehash, PartsHashAsTheWhole)
{
    // 160000 bytes fed in parts of 777: 205 full parts and a last one of 715, cutting across the
    // 16-byte pattern at every step.
    const QByteArray whole = QByteArray("0123456789abcdef").repeated(10000);
    minisign::Prehash hash;
    for (qsizetype at = 0; at < whole.size(); at += 777)
        hash.add(QByteArrayView(whole).sliced(at, std::min<qsizetype>(777, whole.size() - at)));
    const QByteArray result = hash.result();
    // The prehash is 64 bytes and equals hashing the whole text at once.
    EXPECT_EQ(result.size(), 64);
    EXPECT_EQ(result, minisign::prehash(whole));
    // After result() the hash is fixed, so data added later does not change it.
    hash.add("more");
    EXPECT_EQ(hash.result(), result);
}

TEST(MinisignKeys, KeyFileTextsOfSeveralKeysReadEachKey)
{
    const minisign::KeyPair first = minisign::generateKeyPair();
    // The comment given to generateKeyPair goes into the untrusted comment line, followed by the
    // key id as keyIdText prints it.
    const minisign::KeyPair second = minisign::generateKeyPair("new key");
    EXPECT_TRUE(second.publicKeyFile.startsWith("untrusted comment: new key " +
                                                minisign::keyIdText(second.secretKey.keyId) + "\n"));
    // Two key files with a '#' line between them and CR LF line ends, then a bare key line with
    // blanks around it and a line that is no key. Three keys are read, in order, and the first
    // key, given twice, is kept twice.
    QByteArray both =
        first.publicKeyFile + "\n# the old key above, the new one below\n" + second.publicKeyFile;
    both.replace("\n", "\r\n");
    both += "  " + minisign::keyLine(minisign::publicKeyOf(first.secretKey)) + "  \nnot a key\n";
    const QList<minisign::PublicKey> keys = minisign::readPublicKeys(both);
    ASSERT_EQ(keys.size(), 3);
    EXPECT_EQ(keys[0].keyId, first.secretKey.keyId);
    EXPECT_EQ(keys[1].keyId, second.secretKey.keyId);
    EXPECT_EQ(keys[1].key, minisign::publicKeyOf(second.secretKey).key);
    EXPECT_EQ(keys[2].key, keys[0].key);
}

TEST(MinisignKeys, KeyIdReadsAsMinisignPrintsIt)
{
    // The 8 key id bytes are printed in reverse order as upper-case hex: 7d 46 ... 27 f2 prints as
    // F2 27 ... 46 7D.
    EXPECT_EQ(minisign::keyIdText(QByteArray::fromHex("7d461b5770a027f2")), "F227A070571B467D");
}

// Bytes of a secret key file with one field changed: kdf "Sc" with limits beyond minisign's, a
// damaged checksum, a public half that is not the seed's.
QByteArray secretKeyWith(const QByteArray &keyFile, qsizetype offset, const QByteArray &bytes)
{
    // Overwrites bytes of the decoded key and writes a new file with a fixed untrusted comment;
    // the checksum is left as it was.
    QByteArray binary = QByteArray::fromBase64(keyFile.split('\n')[1]);
    binary.replace(offset, bytes.size(), bytes);
    return "untrusted comment: x\n" + binary.toBase64() + "\n";
}

QByteArray flipped(const QByteArray &keyFile, qsizetype offset)
{
    // Flips the low bit of one decoded byte, with nothing else recomputed.
    QByteArray binary = QByteArray::fromBase64(keyFile.split('\n')[1]);
    binary[offset] = char(binary[offset] ^ 0x01);
    return "untrusted comment: x\n" + binary.toBase64() + "\n";
}

struct HostileCase {
    const char *name;
    QByteArray text;
    friend void PrintTo(const HostileCase &c, std::ostream *os) { *os << c.name; }
};

class HostileKeyAndSignatureTexts : public ::testing::TestWithParam<HostileCase>
{
};

TEST_P(HostileKeyAndSignatureTexts, ReadAsNothing)
{
    // Each hostile text must give nothing to each of the three readers.
    EXPECT_TRUE(minisign::readPublicKeys(GetParam().text).isEmpty());
    EXPECT_FALSE(minisign::readSecretKey(GetParam().text, "password").has_value());
    EXPECT_FALSE(minisign::readSignature(GetParam().text).has_value());
}

// A fresh unencrypted key file for the cases below to damage.
const QByteArray goodSecretKey = minisign::generateKeyPair().secretKeyFile;
// Offsets in the decoded secret key: three 2-byte algorithm fields and a 32-byte salt put the ops
// limit at 38. The 8-byte ops and memory limits, the 8-byte key id and the 64 key bytes then put
// the checksum at 126.
constexpr qsizetype opsLimitAt = 2 + 2 + 2 + 32;
constexpr qsizetype checksumAt = opsLimitAt + 16 + 8 + 64;

// huge_lines is about a million 4-character base64 lines. The two public-key cases are cut short
// or hold '!'. secret_key_halves_differ flips the last of the 64 key bytes, in its public half, so
// that half no longer fits the seed.
INSTANTIATE_TEST_SUITE_P(
    Cases, HostileKeyAndSignatureTexts,
    ::testing::Values(
        HostileCase{"empty", {}}, HostileCase{"newlines", "\n\n\r\n\n"},
        HostileCase{"nul_bytes", QByteArray(1000, '\0')},
        HostileCase{"huge_line", QByteArray(16 * 1024 * 1024, 'A')},
        HostileCase{"huge_lines", QByteArray("QUFB\n").repeated(1024 * 1024)},
        HostileCase{"public_key_cut", "untrusted comment: x\nRWR9RhtXcKAn8oVULP/3rn2ivX7oNymS0hSEaIyC\n"},
        HostileCase{"public_key_bad_base64", "RWR9RhtXcKAn8oVULP/3rn2ivX7oNymS0hSEaIyCiF40ueSnez3GDd!!\n"},
        HostileCase{"secret_key_cut", goodSecretKey.first(goodSecretKey.size() / 2)},
        HostileCase{"secret_key_checksum_damaged", flipped(goodSecretKey, checksumAt)},
        HostileCase{"secret_key_halves_differ", flipped(goodSecretKey, checksumAt - 1)},
        HostileCase{"secret_key_unknown_kdf", secretKeyWith(goodSecretKey, 2, "Xy")},
        // An encrypted key whose limits would take the machine's memory and hours: refused unread.
        HostileCase{"secret_key_huge_opslimit",
                    secretKeyWith(secretKeyWith(goodSecretKey, 2, "Sc"), opsLimitAt, QByteArray(8, '\x7f'))},
        HostileCase{"secret_key_huge_memlimit", secretKeyWith(secretKeyWith(goodSecretKey, 2, "Sc"),
                                                              opsLimitAt + 8, QByteArray(8, '\x7f'))}),
    [](const ::testing::TestParamInfo<HostileCase> &info) { return std::string(info.param.name); });

struct FieldsCase {
    QByteArray comment;
    QMap<QByteArray, QByteArray> fields;
};

TEST(MinisignComment, FieldsReadByTheTable)
{
    // The first of a repeated name wins. A field without ':' and one with an empty name are
    // dropped. A value is everything after the first ':' and may be empty, and an empty comment
    // gives no fields.
    const QList<FieldsCase> cases{
        {"timestamp:1\tfile:index.php\tseq:5\texpires:9",
         {{"timestamp", "1"}, {"file", "index.php"}, {"seq", "5"}, {"expires", "9"}}},
        {"seq:1\tseq:2", {{"seq", "1"}}},
        {"hashed\tfile:a:b\t:x\tseq:", {{"file", "a:b"}, {"seq", ""}}},
        {"", {}},
    };
    for (const FieldsCase &c : cases)
        EXPECT_EQ(minisign::commentFields(c.comment), c.fields) << c.comment.toStdString();
}

} // namespace
