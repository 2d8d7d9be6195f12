// The last accepted document kept in the state folder and read back: believed again only as the
// maker signed it, expired or not, and never when older than one accepted since.
#include "layers/trust/kept_document.h"

#include "support/test_files.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

using release_trust::DocumentVerdict;

namespace
{

// A fixed "now" in seconds, so expiry is decided the same way on every run; a day is 86400
// seconds.
constexpr qint64 now = 1'800'000'000;
constexpr qint64 day = 24 * 60 * 60;

// One maker key pair for all cases, made on first use; its public half is the only key the reader
// trusts.
const minisign::KeyPair &makerKey()
{
    static const minisign::KeyPair pair = minisign::generateKeyPair();
    return pair;
}

// Signs body with a trusted comment in the form the reader checks: seq is the document's sequence
// and expires its end in seconds. For example, sequence 7 and now + day give
// "...seq:7\texpires:1800086400".
QByteArray signatureOf(const QByteArray &body, qint64 sequence, qint64 expires,
                       const minisign::SecretKey &key = makerKey().secretKey)
{
    return minisign::sign(body, key,
                          "timestamp:1\tfile:index.php\tseq:" + QByteArray::number(sequence) +
                              "\texpires:" + QByteArray::number(expires));
}

TEST(KeptDocument, IsReadBackAsKeptWhileItsSignatureHoldsAndNothingNewerWasAccepted)
{
    const QByteArray body = R"({"version":"260119","weburl":"http://shop.example/"})";
    // One case for each way a kept document can stand: its expiry, the highest sequence accepted
    // so far, an optional change to the files on disk, and the expected read.
    const struct {
        const char *name;
        qint64 expires;
        qint64 highestAccepted;
        std::function<void(const QString &folder)> damage; // null: the files as kept
        bool readBack;
        DocumentVerdict verdict;
    } cases[] = {
        {"current", now + day, 7, nullptr, true, DocumentVerdict::Good},
        {"expired since", now - 30 * day, 7, nullptr, true, DocumentVerdict::Expired},
        {"older than one accepted since", now + day, 8, nullptr, false, DocumentVerdict::Rollback},
        {"altered on disk", now + day, 7,
         [](const QString &folder) { writeFile(folder + "/manifest.json", R"({"version":"1"})"); }, false,
         DocumentVerdict::BadSignature},
        {"signed by another key", now + day, 7,
         [&body](const QString &folder) {
             writeFile(folder + "/manifest.json.minisig",
                       signatureOf(body, 7, now + day, minisign::generateKeyPair().secretKey));
         },
         false, DocumentVerdict::BadSignature},
        {"signature lost", now + day, 7,
         [](const QString &folder) { QFile::remove(folder + "/manifest.json.minisig"); }, false,
         DocumentVerdict::Unsigned},
    };
    // Each case gets its own state folder, keeps the document with sequence 7, optionally damages
    // it, and reads it back.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir state;
        // A subfolder that does not exist yet, so keepDocument has to create it.
        const QString folder = state.filePath(QStringLiteral("Quorvel"));
        ASSERT_TRUE(release_trust::keepDocument(QStringLiteral("manifest"), body,
                                                signatureOf(body, 7, c.expires), folder));
        if (c.damage)
            c.damage(folder);
        QString why;
        // Reads with the maker's key, the fixed now and the case's highest accepted sequence; why
        // is filled when nothing comes back.
        const auto kept = release_trust::readKeptDocument(QStringLiteral("manifest"),
                                                          {minisign::publicKeyOf(makerKey().secretKey)}, now,
                                                          c.highestAccepted, &why, folder);
        // Sequence 7 against a highest accepted 8 is refused as a rollback, while 7 against 7 is
        // read back; an expired document still comes back, marked Expired.
        ASSERT_EQ(kept.has_value(), c.readBack) << why.toStdString();
        if (kept) {
            EXPECT_EQ(kept->body, body);
            EXPECT_EQ(kept->check.verdict, c.verdict);
            EXPECT_EQ(kept->check.sequence, 7);
            EXPECT_EQ(kept->check.expires, c.expires);
        } else {
            // Every refusal must give a reason.
            EXPECT_FALSE(why.isEmpty());
        }
    }
}

TEST(KeptDocument, NoneKeptReadsAsNoneAndANewerOneReplacesTheOld)
{
    QTemporaryDir state;
    const QList<minisign::PublicKey> keys{minisign::publicKeyOf(makerKey().secretKey)};
    QString why;
    // An empty folder gives no document, and a reason saying none is kept.
    EXPECT_FALSE(
        release_trust::readKeptDocument(QStringLiteral("manifest"), keys, now, 0, &why, state.path()));
    EXPECT_TRUE(why.contains(QStringLiteral("none kept"))) << why.toStdString();

    // Keeps sequence 3 and then 4 in the same folder; the second keep has to replace the first.
    for (const qint64 sequence : {3, 4}) {
        const QByteArray body = "{\"seq\":" + QByteArray::number(sequence) + "}";
        ASSERT_TRUE(release_trust::keepDocument(QStringLiteral("manifest"), body,
                                                signatureOf(body, sequence, now + day), state.path()));
    }
    // 4 is both the kept sequence and the highest accepted one, so it is not taken for a rollback.
    const auto kept =
        release_trust::readKeptDocument(QStringLiteral("manifest"), keys, now, 4, &why, state.path());
    ASSERT_TRUE(kept.has_value()) << why.toStdString();
    EXPECT_EQ(kept->body, "{\"seq\":4}");
    // Only the two final files remain, listed by name.
    EXPECT_EQ(QDir(state.path()).entryList(QDir::Files, QDir::Name),
              (QStringList{"manifest.json", "manifest.json.minisig"}))
        << "written in place, nothing left beside";
}

} // namespace
