/*
 * Checks release trust against minisign signatures: signed documents, signed files in memory and
 * on disk, the address a signature is fetched from, the store of accepted sequences, and the keys
 * that are trusted. A document's trusted comment carries tab-separated fields. checkDocument reads
 * seq and expires from it, compares seq with the highest sequence already accepted and expires
 * with a fixed clock plus a tolerance, and returns a verdict. File checks require the file field
 * to match the expected name exactly. The SequenceStore keeps the highest sequence per document in
 * one ini file that several objects and processes read and write.
 */
#include "layers/trust/release_trust.h"

#include "support/scoped_env.h"
#include "support/test_files.h"
#include "tool_run.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using release_trust::DocumentVerdict;

namespace
{

// One pair is generated for the whole run, so every signature and every list of public keys in
// these tests refers to the same key.
const minisign::KeyPair &makerKey()
{
    static const minisign::KeyPair pair = minisign::generateKeyPair();
    return pair;
}

// A fixed clock passed to checkDocument keeps the expiry cases independent of the real time. The
// tolerance is taken from the library, so the boundary cases follow it.
constexpr qint64 now = 1'800'000'000;
constexpr qint64 tolerance = release_trust::clockToleranceSeconds;

QByteArray documentComment(qint64 sequence, qint64 expires)
{
    // The timestamp is always now; seq and expires are the fields the freshness check reads.
    return "timestamp:" + QByteArray::number(now) + "\tfile:index.php\tseq:" + QByteArray::number(sequence) +
           "\texpires:" + QByteArray::number(expires);
}

struct DocumentCase {
    const char *name;
    QByteArray comment;   // signed with the maker's key; empty: no signature at all
    QByteArray signature; // instead of a signature, when not empty
    bool alterBody = false;
    qint64 highestAccepted = 0;
    // A sequence of 0 is expected whenever seq could not be read.
    DocumentVerdict verdict;
    qint64 sequence = 0;
    friend void PrintTo(const DocumentCase &c, std::ostream *os) { *os << c.name; }
};

class DocumentCheck : public ::testing::TestWithParam<DocumentCase>
{
};

TEST_P(DocumentCheck, GivesTheVerdict)
{
    const DocumentCase &c = GetParam();
    const QByteArray body = R"({"status":1,"updatelist":[]})";
    QByteArray signature = c.signature;
    // The signature is made over the unchanged body, so alterBody, which appends a space
    // afterwards, makes it fail.
    if (signature.isEmpty() && !c.comment.isEmpty())
        signature = minisign::sign(body, makerKey().secretKey, c.comment);
    const release_trust::DocumentCheck check =
        release_trust::checkDocument(c.alterBody ? body + " " : body, signature,
                                     {minisign::publicKeyOf(makerKey().secretKey)}, now, c.highestAccepted);
    EXPECT_EQ(check.verdict, c.verdict) << release_trust::documentVerdictText(check.verdict).toStdString();
    // good() must be true exactly when the verdict is Good.
    EXPECT_EQ(check.good(), c.verdict == DocumentVerdict::Good);
    EXPECT_EQ(check.sequence, c.sequence);
}

// A seq of 5 passes against a highest of 4 and also against 5, while 4 against 5 is a Rollback
// that still reports 4. An HTML page in place of a signature counts as Unsigned, not as a bad
// signature. Expiry is inclusive: expires equal to now minus the tolerance is Good, one second
// earlier is Expired.
INSTANTIATE_TEST_SUITE_P(
    Cases, DocumentCheck,
    ::testing::Values(
        DocumentCase{"good", documentComment(5, now + 3600), {}, false, 4, DocumentVerdict::Good, 5},
        DocumentCase{
            "equal_sequence", documentComment(5, now + 3600), {}, false, 5, DocumentVerdict::Good, 5},
        DocumentCase{"rollback", documentComment(4, now + 3600), {}, false, 5, DocumentVerdict::Rollback, 4},
        DocumentCase{"unsigned", {}, {}, false, 0, DocumentVerdict::Unsigned},
        DocumentCase{"error_page_as_signature", {}, "<html>404</html>", false, 0, DocumentVerdict::Unsigned},
        DocumentCase{
            "bad_signature", documentComment(5, now + 3600), {}, true, 0, DocumentVerdict::BadSignature},
        DocumentCase{"another_key",
                     {},
                     minisign::sign(R"({"status":1,"updatelist":[]})", minisign::generateKeyPair().secretKey,
                                    documentComment(5, now + 3600)),
                     false,
                     0,
                     DocumentVerdict::BadSignature},
        DocumentCase{"missing_seq",
                     "timestamp:1\tfile:index.php\texpires:1900000000",
                     {},
                     false,
                     0,
                     DocumentVerdict::NotFresh},
        DocumentCase{
            "missing_expires", "timestamp:1\tfile:index.php\tseq:5", {}, false, 0, DocumentVerdict::NotFresh},
        DocumentCase{"negative_seq", "seq:-5\texpires:1900000000", {}, false, 0, DocumentVerdict::NotFresh},
        DocumentCase{
            "seq_not_a_number", "seq:5a\texpires:1900000000", {}, false, 0, DocumentVerdict::NotFresh},
        DocumentCase{"seq_too_long",
                     "seq:1234567890123456789\texpires:1900000000",
                     {},
                     false,
                     0,
                     DocumentVerdict::NotFresh},
        DocumentCase{"expired_beyond_the_tolerance",
                     documentComment(5, now - tolerance - 1),
                     {},
                     false,
                     0,
                     DocumentVerdict::Expired,
                     5},
        DocumentCase{"expired_within_the_tolerance",
                     documentComment(5, now - tolerance),
                     {},
                     false,
                     0,
                     DocumentVerdict::Good,
                     5}),
    [](const ::testing::TestParamInfo<DocumentCase> &info) { return std::string(info.param.name); });

// good is the expected result of checkFile, and also whether the reason should stay empty.
struct FileCase {
    const char *name;
    QByteArray comment;
    QString expectedName;
    bool good;
    friend void PrintTo(const FileCase &c, std::ostream *os) { *os << c.name; }
};

class FileCheck : public ::testing::TestWithParam<FileCase>
{
};

TEST_P(FileCheck, AcceptsOnlyTheFileItWasSignedFor)
{
    const QByteArray bytes = "MZ the archive library";
    const QByteArray signature = minisign::sign(bytes, makerKey().secretKey, GetParam().comment);
    // why is filled only when the check fails, which the second expectation checks.
    QString why;
    EXPECT_EQ(release_trust::checkFile(minisign::prehash(bytes), signature, GetParam().expectedName,
                                       {minisign::publicKeyOf(makerKey().secretKey)}, &why),
              GetParam().good);
    EXPECT_EQ(why.isEmpty(), GetParam().good) << why.toStdString();
}

// The name must match the file field in full and in the same case, so 7ZA.dll and 7za.dll.old are
// refused, and so is a comment with no file field.
INSTANTIATE_TEST_SUITE_P(
    Cases, FileCheck,
    ::testing::Values(FileCase{"same_name", "timestamp:1\tfile:7za.dll", QStringLiteral("7za.dll"), true},
                      FileCase{"other_file", "timestamp:1\tfile:7za.dll", QStringLiteral("cef79.7z"), false},
                      FileCase{"case_differs", "timestamp:1\tfile:7ZA.dll", QStringLiteral("7za.dll"), false},
                      FileCase{"no_file_field", "timestamp:1", QStringLiteral("7za.dll"), false},
                      FileCase{"name_with_more", "file:7za.dll.old", QStringLiteral("7za.dll"), false}),
    [](const ::testing::TestParamInfo<FileCase> &info) { return std::string(info.param.name); });

TEST(FileOnDiskCheck, LargeFileSignedByMinisignVerifiesAndOneChangedByteDoesNot)
{
    QTemporaryDir dir;
    const QString secretKey = dir.filePath(QStringLiteral("maker.key"));
    writeFile(secretKey, makerKey().secretKeyFile);
    const QString path = dir.filePath(QStringLiteral("cef79.7z"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // A block is 14 bytes repeated 65,536 times, 917,504 bytes. 150 blocks make 137,625,600
        // bytes, so offset 123,456,789 lies inside the file.
        const QByteArray block = QByteArray("runtime block ").repeated(64 * 1024);
        for (int i = 0; i < 150; ++i) // about 140 MB, read in parts
            ASSERT_EQ(file.write(block), block.size());
    }
    // The external minisign tool signs the file with the secret key written above. It puts the
    // signature beside the file as path plus .minisig, which checkFileOnDisk reads, as the removal
    // below shows.
    const ToolRun run = runMinisign({QStringLiteral("-S"), QStringLiteral("-W"), QStringLiteral("-s"),
                                     secretKey, QStringLiteral("-m"), path});
    ASSERT_EQ(run.exitCode, 0) << run.output.toStdString();
    const QList<minisign::PublicKey> keys{minisign::publicKeyOf(makerKey().secretKey)};
    QString why;
    EXPECT_TRUE(release_trust::checkFileOnDisk(path, QStringLiteral("cef79.7z"), keys, &why))
        << why.toStdString();

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.seek(123'456'789));
    // Overwriting one byte near the end is enough to fail the check, so the whole large file is
    // hashed.
    ASSERT_EQ(file.write("X"), 1);
    file.close();
    EXPECT_FALSE(release_trust::checkFileOnDisk(path, QStringLiteral("cef79.7z"), keys, &why));
    EXPECT_FALSE(why.isEmpty());

    QFile::remove(path + QStringLiteral(".minisig"));
    // With the signature removed the check fails, and it also fails for a file that does not
    // exist.
    EXPECT_FALSE(release_trust::checkFileOnDisk(path, QStringLiteral("cef79.7z"), keys, &why));
    EXPECT_FALSE(release_trust::checkFileOnDisk(dir.filePath(QStringLiteral("missing")),
                                                QStringLiteral("missing"), keys, &why));
}

TEST(SignatureAddress, IsTheAddressWithMinisigAppendedToItsPath)
{
    // The suffix goes at the end of the path, before any query. Percent-encoded parts stay as they
    // are, and an empty path becomes /.minisig.
    const QList<std::pair<const char *, const char *>> cases{
        {"http://127.0.0.1:18081/api/index.php?s=Update&a=index_json",
         "http://127.0.0.1:18081/api/index.php.minisig?s=Update&a=index_json"},
        {"http://files/static/pavlune.exe", "http://files/static/pavlune.exe.minisig"},
        {"https://files:8443/static/a%20b/%E4%B8%AD.txt",
         "https://files:8443/static/a%20b/%E4%B8%AD.txt.minisig"},
        {"http://host", "http://host/.minisig"},
    };
    for (const auto &[address, signature] : cases)
        EXPECT_EQ(release_trust::signatureUrl(QUrl(QString::fromUtf8(address))).toString(QUrl::FullyEncoded),
                  QString::fromUtf8(signature));
}

TEST(SequenceStore, KeepsTheHighestPerDocumentBetweenStoresOfOneFile)
{
    QTemporaryDir dir;
    // The state subfolder does not exist; recording has to create it.
    const QString path = dir.filePath(QStringLiteral("state/trust-state.ini"));
    {
        release_trust::SequenceStore first(path);
        EXPECT_EQ(first.highest(release_trust::manifestDocument), 0);
        first.record(release_trust::manifestDocument, 5);
        // A lower sequence never replaces a higher one, so 5 stays after 3.
        first.record(release_trust::manifestDocument, 3);
        EXPECT_EQ(first.highest(release_trust::manifestDocument), 5);
    }
    release_trust::SequenceStore shell(path);
    release_trust::SequenceStore updater(path);
    EXPECT_EQ(updater.highest(release_trust::manifestDocument), 5);
    updater.record(release_trust::manifestDocument, 7);
    shell.record(release_trust::manifestDocument, 6);
    shell.record(release_trust::updateListDocument, 2);
    // Two stores on one file see each other's writes: shell reads the 7 that updater recorded
    // after its own 6, so highest does not rely only on what the object itself recorded.
    EXPECT_EQ(shell.highest(release_trust::manifestDocument), 7);
    EXPECT_EQ(updater.highest(release_trust::updateListDocument), 2);
    EXPECT_TRUE(readFile(path).contains("update-list=2")) << readFile(path).toStdString();
}

TEST(SequenceStore, ProgramsRecordingAtOnceKeepTheHighest)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("trust-state.ini"));
    // Two processes of this test, each recording rising sequences into the same file.
    const QString self = QCoreApplication::applicationFilePath();
    QList<QProcess *> writers;
    // Writer 0 records 1, 3, … 199 and writer 1 records 2, 4, … 200, a hundred each. A final 200
    // shows that no interleaving lowered the highest value.
    for (const char *parity : {"0", "1"}) {
        auto *writer = new QProcess;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("SEQUENCE_WRITER_FILE"), path);
        environment.insert(QStringLiteral("SEQUENCE_WRITER_PARITY"), QString::fromLatin1(parity));
        writer->setProcessEnvironment(environment);
        // Each child is this same test program, filtered to the writer test and told by its
        // environment which file and parity to use.
        writer->start(self, {QStringLiteral("--gtest_filter=SequenceStore.WriterProcess")});
        writers.append(writer);
    }
    for (QProcess *writer : writers) {
        // Waits up to 300,000 ms, five minutes, for each writer.
        EXPECT_TRUE(writer->waitForFinished(300000));
        EXPECT_EQ(writer->exitCode(), 0) << writer->readAll().toStdString();
        delete writer;
    }
    EXPECT_EQ(release_trust::SequenceStore(path).highest(release_trust::updateListDocument), 200);
}

// The writer of the test above; does nothing when run on its own.
TEST(SequenceStore, WriterProcess)
{
    const QString path = qEnvironmentVariable("SEQUENCE_WRITER_FILE");
    // Without the variable this test was not started by the test above and does nothing.
    if (path.isEmpty())
        GTEST_SKIP() << "started by ProgramsRecordingAtOnceKeepTheHighest";
    const int parity = qEnvironmentVariableIntValue("SEQUENCE_WRITER_PARITY");
    release_trust::SequenceStore store(path);
    for (int sequence = 1 + parity; sequence <= 200; sequence += 2)
        store.record(release_trust::updateListDocument, sequence);
}

TEST(SequenceStore, DefaultPathFollowsTheStateFolder)
{
    const ScopedEnv stateDir("QUORVEL_STATE_DIR", "/tmp/quorvel-state-test");
    EXPECT_EQ(release_trust::SequenceStore::defaultPath(),
              QStringLiteral("/tmp/quorvel-state-test/trust-state.ini"));
    // An empty variable counts as unset, and the default then ends in trust-state.ini under a
    // fixed folder name.
    const ScopedEnv noStateDir("QUORVEL_STATE_DIR", "");
    EXPECT_TRUE(
        release_trust::SequenceStore::defaultPath().endsWith(QStringLiteral("/Quorvel/trust-state.ini")));
}

TEST(TrustedKeys, BuiltInAreThoseOfTheBuildsKeyFile)
{
    // With the variable empty the built-in keys apply. They must equal those read from the build's
    // key file, in the same order, compared by their key lines.
    const ScopedEnv unset("QUORVEL_TRUSTED_KEYS", "");
    const QList<minisign::PublicKey> fromFile =
        minisign::readPublicKeys(readFile(QStringLiteral(BUILT_IN_KEYS_FILE)));
    ASSERT_FALSE(fromFile.isEmpty());
    const QList<minisign::PublicKey> trusted = release_trust::trustedKeys();
    ASSERT_EQ(trusted.size(), fromFile.size());
    for (qsizetype i = 0; i < trusted.size(); ++i)
        EXPECT_EQ(minisign::keyLine(trusted[i]), minisign::keyLine(fromFile[i]));
}

TEST(TrustedKeys, KeyFileOfTheEnvironmentReplacesTheBuiltInKeys)
{
    QTemporaryDir dir;
    const minisign::KeyPair oldKey = minisign::generateKeyPair();
    const minisign::KeyPair newKey = minisign::generateKeyPair();
    const QString keyFile = dir.filePath(QStringLiteral("keys.pub"));
    // Both keys in the file are trusted, so a rotated key and its successor are both accepted.
    writeFile(keyFile, oldKey.publicKeyFile + newKey.publicKeyFile);
    const ScopedEnv keys("QUORVEL_TRUSTED_KEYS", keyFile.toUtf8());

    const QByteArray body = "{}";
    const auto check = [&body](const minisign::SecretKey &key) {
        return release_trust::checkDocument(body, minisign::sign(body, key, documentComment(1, now + 60)),
                                            release_trust::trustedKeys(), now, 0)
            .verdict;
    };
    EXPECT_EQ(check(oldKey.secretKey), DocumentVerdict::Good);
    EXPECT_EQ(check(newKey.secretKey), DocumentVerdict::Good);
    const auto builtIn = minisign::readSecretKey(readFile(QStringLiteral(QUORVEL_DEMO_SECRET_KEY)));
    ASSERT_TRUE(builtIn.has_value());
    // The build's demo key is refused here because a key file from the environment replaces the
    // built-in keys instead of adding to them.
    EXPECT_EQ(check(*builtIn), DocumentVerdict::BadSignature);

    const ScopedEnv unreadable("QUORVEL_TRUSTED_KEYS", dir.filePath(QStringLiteral("missing.pub")).toUtf8());
    // An unreadable key file gives an empty list, so no signature can verify.
    EXPECT_TRUE(release_trust::trustedKeys().isEmpty());
}

} // namespace
