#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <optional>

// What the publishing tool decides, with no I/O: what goes into a release, the update list, the
// trusted comments, the manifest from its template and whether a sequence may be published.
namespace release_rules
{

// A signature file lies beside what it signs, named with this suffix.
inline const QString signatureSuffix = QStringLiteral(".minisig");

// The trusted comment of a signed file: the programs check its file: field against the name
// they expect ("7za.dll", "cef79.7z", "update.exe").
QByteArray fileComment(qint64 timestamp, const QString &fileName);
// The trusted comment of a signed document (launch manifest, update list), served as index.php.
QByteArray documentComment(qint64 timestamp, qint64 sequence, qint64 expires);

// Whether a file of the program folder (its path relative to the folder, "/"-separated) belongs
// in a release: a run's browser profile (cef79/cache, cef79/User Data), an unpacking left
// behind, signatures of an earlier signer, the frames a release lists beside its files (*.zst,
// *.zst-patch) and a download's kept part (*.part, *.part.record) never do; cef79.7z is served as a
// component.
bool isReleased(const QString &relativePath);
// The same for a file of the cef79 folder, by its path inside it, when cef79.7z is packed.
bool isPackedIntoRuntimeArchive(const QString &pathInCef79);

// A zstd frame listed beside a file: a patch from an earlier version (baseSha256 the digest of
// that version) or the compressed copy (no base); stored under files/static/ at relativePath.
struct ListedFrame {
    QString relativePath;
    qint64 size = 0;
    QByteArray baseSha256; // lower-case hex; empty for the compressed copy
};

// Where a file's frames lie beside it: "<file>.<first 8 digits of the base>.zst-patch" and
// "<file>.zst".
QString patchPath(const QString &relativePath, const QByteArray &baseSha256);
QString compressedCopyPath(const QString &relativePath);
// A patch is listed only when it is less than half the file; a compressed copy only when it
// saves at least a tenth of it.
bool patchPays(qint64 patchSize, qint64 fileSize);
bool compressedCopyPays(qint64 copySize, qint64 fileSize);

// A file of the update list. The list's sha256 pins every file, and the signature beside a file
// that the shell checks on disk (7za.dll) travels in the list as well.
struct ListEntry {
    QString relativePath; // "/"-separated, also the path under /static/
    QString version;      // FileVersionText, empty for a file without one
    qint64 size = 0;
    QByteArray sha256; // lower-case hex
    QDateTime modified;
    // Optional members: a program that reads none of them fetches the full file as ever.
    QList<ListedFrame> patches{};
    std::optional<ListedFrame> zstd{};
};
// Who a release is for: the share of the fleet in whole percent (tills pick themselves by their
// till id), and a halt that stops every update, prompt and run. Signed into both the launch
// manifest and the update list, as members "rollout" and "halt".
struct Rollout {
    int percent = 100;
    bool halted = false;
};
QByteArray updateListJson(const QList<ListEntry> &entries, const Rollout &rollout = {});

// The manifest with the release's rollout and halt members set (replacing any it had).
QByteArray withRollout(const QByteArray &manifest, const Rollout &rollout);
// The rollout a manifest (a template, or an earlier release's manifest) names: its "rollout" when
// that is a whole number from 0 to 100, else the whole fleet; halt when its "halt" is 1.
Rollout manifestRollout(const QByteArray &manifest);
// Files whose signature file goes into the update list beside them.
bool travelsWithSignature(const QString &relativePath);

// The launch manifest from its template: each ${NAME} replaced by its value. The result must be
// a JSON object with no ${…} left; otherwise error says what is wrong.
struct FilledTemplate {
    QByteArray text;
    QString error;
};
FilledTemplate fillTemplate(const QByteArray &templateText, const QMap<QString, QString> &variables);

// The manifest's updateversion: when the filled template has none, the version of the program
// folder's update.exe is added (the shell refreshes a till's update.exe whenever the two differ);
// a template that gives one keeps it. The text stays as it is when nothing is added.
QByteArray withUpdaterVersion(const QByteArray &manifest, const QString &updaterVersion);

// What the shell reads from the launch manifest: every member it reads must be there, with a value
// of the type it reads (text: a JSON string, integer: a JSON whole number); trustedorigins may be
// left out, or be an array of strings; rollout and halt may be left out, or be 0 to 100 and 0 or 1. Empty
// when the manifest holds, else what is wrong.
QString manifestProblem(const QByteArray &manifest);

// The sequence that a release folder already carries, from the text of one of its documents'
// signature files; nullopt when the text holds no readable seq: field.
std::optional<qint64> publishedSequence(QByteArrayView signatureText);

// A signed document of a release folder as `status` reports it: its sequence and expiry from its
// signature's trusted comment.
struct DocumentStatus {
    QString name; // "launch manifest", "update list"
    QString path; // relative to the release folder
    std::optional<qint64> sequence;
    std::optional<qint64> expires; // Unix seconds
};
std::optional<qint64> publishedExpiry(QByteArrayView signatureText);

// One line for a document: "launch manifest (manifest/api/index.php): sequence 42, expiry
// 2025-03-01 12:00 UTC, 29 days left", with a warning when less than a week is left and what the
// tills do once it has expired. *current: the document is there and has not expired.
QString statusLine(const DocumentStatus &document, qint64 now, bool *current);

} // namespace release_rules
