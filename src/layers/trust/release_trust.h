#pragma once

#include "layers/trust/minisign.h"

#include <QString>
#include <QUrl>
#include <QtGlobal>

// What the programs believe of what the maker's servers hand over: documents (launch manifest,
// update list) and files (7za.dll, cef79.7z, update.exe) signed with one of the maker's keys,
// documents also fresh. Pure rules here, except for the key file and the sequence store.
namespace release_trust
{

// The maker's public keys: those of the file named by QUORVEL_TRUSTED_KEYS when it is set and not
// empty (an unreadable file or one without keys gives none: nothing verifies), else the keys
// built in.
QList<minisign::PublicKey> trustedKeys();
QList<minisign::PublicKey> builtInKeys();

// A till's clock may be this far ahead of or behind the maker's when a document's expiry is
// checked.
inline constexpr qint64 clockToleranceSeconds = 24 * 60 * 60;

enum class DocumentVerdict {
    Good,
    Unsigned,     // no signature, or no signature file at all
    BadSignature, // unknown key, altered bytes or altered trusted comment
    NotFresh,     // the trusted comment lacks a readable seq: or expires: field
    Expired,      // expires: lies more than the tolerance before now
    Rollback,     // seq: is lower than the highest already accepted for this document
};
QString documentVerdictText(DocumentVerdict verdict); // for logs

struct DocumentCheck {
    DocumentVerdict verdict = DocumentVerdict::Unsigned;
    qint64 sequence = 0; // the document's seq:, when it was read
    qint64 expires = 0;  // the document's expires:, when it was read
    bool good() const { return verdict == DocumentVerdict::Good; }
};

// A signed document: its body, the text of its signature file, the trusted keys, the time now
// (Unix seconds) and the highest sequence accepted before. An equal sequence is accepted (the
// same document fetched again).
DocumentCheck checkDocument(QByteArrayView body, QByteArrayView signatureText,
                            const QList<minisign::PublicKey> &keys, qint64 now, qint64 highestAccepted);

// A signed file: the BLAKE2b-512 hash of its bytes, its signature file's text, the name it must
// be signed for (the trusted comment's "file:" field, compared exactly, so that one signed file
// cannot stand in for another) and the trusted keys.
bool checkFile(const QByteArray &prehash, QByteArrayView signatureText, const QString &fileName,
               const QList<minisign::PublicKey> &keys, QString *why = nullptr);

// A file on disk against the signature file beside it (path + ".minisig"), signed for fileName;
// the file is read in parts, never whole into memory.
bool checkFileOnDisk(const QString &path, const QString &fileName, const QList<minisign::PublicKey> &keys,
                     QString *why = nullptr);

// Where a signature travels: the same address with ".minisig" appended to its path, the query
// kept ("/api/index.php.minisig?s=Update&a=index_json").
QUrl signatureUrl(const QUrl &url);
inline const QString signatureSuffix = QStringLiteral(".minisig");

// The names of the signed documents in the sequence store.
inline const QString manifestDocument = QStringLiteral("manifest");
inline const QString updateListDocument = QStringLiteral("update-list");

// Where the programs keep what they accepted, shared by both: QUORVEL_STATE_DIR when set (for
// tests), else the user's data folder + "/Quorvel".
QString stateFolder();

// The highest sequence accepted for each signed document, kept between runs in the state folder,
// shared by both programs: an INI file whose writers take turns, so two programs recording at once
// both keep the higher.
class SequenceStore
{
public:
    explicit SequenceStore(const QString &path = defaultPath());
    qint64 highest(const QString &document) const;         // 0 when none was accepted yet
    void record(const QString &document, qint64 sequence); // keeps the higher of the two
    static QString defaultPath();

private:
    QString m_path;
};

} // namespace release_trust
