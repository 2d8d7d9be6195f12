/*
 * Builds a release folder from a program folder, or from a copy of an earlier release folder when
 * going back, copying each released file under files/static/ while hashing and signing it in the
 * same pass. publishRelease checks the inputs, the sequence already published and the filled
 * manifest before it loads the secret key. It then copies the files, adds zstd patches and
 * compressed copies where they pay, copies the components and the runtime archive, and writes and
 * signs the update list and then the manifest with the same sequence and expiry. releaseStatus
 * reads the two documents' signatures back to report on a folder.
 */
#include "tools/release/release_publisher.h"

#include "layers/os/file_version.h"
#include "layers/trust/minisign.h"
#include "layers/zstd/zstd_encoder.h"
#include "tools/release/key_commands.h"
#include "tools/release/release_rules.h"
#include "tools/release/runtime_archive.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <algorithm>
#include <functional>

namespace release_tool
{

namespace
{

// Files are read and written in parts of this size rather than whole.
constexpr qint64 readPartBytes = 1024 * 1024;
// The template is read only up to this many bytes; anything beyond is not read.
constexpr qint64 maxManifestBytes = 4 * 1024 * 1024;
constexpr qint64 secondsPerDay = 24 * 60 * 60;

// The two signed documents' paths under the release folder; each has its signature at the path
// plus release_rules::signatureSuffix.
const QString updateListPath = QStringLiteral("update/api/index.php");
const QString manifestPath = QStringLiteral("manifest/api/index.php");

// The result of one copy: size and lower-case hex SHA-256 of the copied bytes, or an error with
// size 0 and no digest when the copy failed; when only the signature failed, the error is set
// beside the size and digest.
struct CopiedFile {
    qint64 size = 0;
    QByteArray sha256;
    QString error;
};

// One pass over the bytes: copied whole or not at all, hashed for the list and signed.
class Publisher
{
public:
    // Keeps the key and the run's time; every signature written through it carries that time in
    // its trusted comment.
    Publisher(const minisign::SecretKey &key, qint64 now) : m_key(key), m_now(now) {}

    // Streams source into target through a QSaveFile, feeding each part to the SHA-256 and to the
    // minisign prehash, so the digest and signature cover exactly the bytes written. The target
    // replaces an existing file only on commit, after the read error check, and the signature is
    // written only after that commit, with signedName as its file field.
    CopiedFile copySigned(const QString &source, const QString &target, const QString &signedName) const
    {
        QFile in(source);
        if (!in.open(QIODevice::ReadOnly))
            return {0, {}, QStringLiteral("cannot read %1: %2").arg(source, in.errorString())};
        QDir().mkpath(QFileInfo(target).absolutePath());
        QSaveFile out(target);
        if (!out.open(QIODevice::WriteOnly))
            return {0, {}, QStringLiteral("cannot write %1: %2").arg(target, out.errorString())};
        QCryptographicHash sha256(QCryptographicHash::Sha256);
        minisign::Prehash prehash;
        CopiedFile copied;
        QByteArray part;
        // An empty read ends the loop both at end of file and on a read error, which is why the
        // read error is checked after the loop.
        while (!(part = in.read(readPartBytes)).isEmpty()) {
            sha256.addData(part);
            prehash.add(part);
            copied.size += part.size();
            // Returning here drops the QSaveFile uncommitted, so the target keeps its earlier
            // contents or stays absent.
            if (out.write(part) != part.size())
                return {0, {}, QStringLiteral("cannot write %1: %2").arg(target, out.errorString())};
        }
        if (in.error() != QFileDevice::NoError)
            return {0, {}, QStringLiteral("cannot read %1: %2").arg(source, in.errorString())};
        if (!out.commit())
            return {0, {}, QStringLiteral("cannot write %1: %2").arg(target, out.errorString())};
        copied.sha256 = sha256.result().toHex();
        // A failed signature leaves the copied file in place; the callers return the error and
        // stop.
        copied.error =
            writeSignature(target, prehash.result(), release_rules::fileComment(m_now, signedName));
        return copied;
    }

    // Signs a prehash already computed and writes the signature whole beside signedPath.
    QString writeSignature(const QString &signedPath, const QByteArray &prehash,
                           const QByteArray &comment) const
    {
        return writeWhole(signedPath + release_rules::signatureSuffix,
                          minisign::signPrehashed(prehash, m_key, comment));
    }

    // The body is written first and the signature only when writeWhole reports no error; the
    // trusted comment adds the sequence and expiry to the run's time.
    QString writeDocument(const QString &path, const QByteArray &body, qint64 sequence, qint64 expires) const
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        const QString error = writeWhole(path, body);
        if (!error.isEmpty())
            return error;
        return writeSignature(path, minisign::prehash(body),
                              release_rules::documentComment(m_now, sequence, expires));
    }

private:
    minisign::SecretKey m_key;
    qint64 m_now;
};

// The highest sequence that the release folder's documents already carry (0 for a new folder);
// a document whose signature does not say is an error, not a new start.
std::optional<qint64> publishedSequence(const QDir &release, QString *error)
{
    qint64 highest = 0;
    for (const QString &document : {updateListPath, manifestPath}) {
        QFile signature(release.filePath(document + release_rules::signatureSuffix));
        // A missing signature is skipped, so a folder with neither document gives 0 and any
        // sequence above 0 passes the check.
        if (!signature.exists())
            continue;
        if (!signature.open(QIODevice::ReadOnly)) {
            *error = QStringLiteral("cannot read %1: %2").arg(signature.fileName(), signature.errorString());
            return std::nullopt;
        }
        // Only the first maxSignatureTextBytes are read; the sequence comes from the trusted
        // comment's seq field.
        const auto sequence =
            release_rules::publishedSequence(signature.read(minisign::maxSignatureTextBytes));
        if (!sequence) {
            *error = QStringLiteral(
                         "%1 carries no sequence; remove the old release or its signature to start anew")
                         .arg(signature.fileName());
            return std::nullopt;
        }
        // Example: an update list signed with seq 5 and a manifest with seq 4, as a run that
        // stopped between the two documents leaves them, give 5.
        highest = std::max(highest, *sequence);
    }
    return highest;
}

// The file's hex SHA-256, or an empty array when it cannot be opened or read; callers take empty
// as a read failure.
QByteArray fileDigest(const QString &path)
{
    QFile file(path);
    QCryptographicHash sha256(QCryptographicHash::Sha256);
    if (!file.open(QIODevice::ReadOnly) || !sha256.addData(&file))
        return {};
    return sha256.result().toHex();
}

// One frame written whole or not at all, and only when it pays for itself (a frame of an earlier
// publishing at the same place goes, so that no stale frame stays beside the file).
struct WrittenFrame {
    qint64 size = 0; // 0: not worth listing
    QString error;
};
// Encodes straight into a QSaveFile through the sink. On an encoder error, or when pays finds the
// frame too big for the file, nothing is committed; in the second case a frame left at target by
// an earlier publishing is removed and size 0 comes back with no error.
WrittenFrame writeFrame(const QString &target, qint64 fileSize, bool (*pays)(qint64, qint64),
                        const std::function<zstd_encoder::Encoded(const zstd_encoder::Sink &)> &encode)
{
    QDir().mkpath(QFileInfo(target).absolutePath());
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly))
        return {0, QStringLiteral("cannot write %1: %2").arg(target, out.errorString())};
    const zstd_encoder::Encoded encoded = encode(
        [&out](QByteArrayView piece) { return out.write(piece.data(), piece.size()) == piece.size(); });
    if (!encoded.ok()) {
        out.cancelWriting();
        return {0, QStringLiteral("cannot make %1: %2").arg(target, encoded.error)};
    }
    if (!pays(encoded.bytes, fileSize)) {
        out.cancelWriting();
        // cancelWriting keeps whatever file was there before, so an earlier frame at this path has
        // to be removed here.
        QFile::remove(target);
        return {};
    }
    if (!out.commit())
        return {0, QStringLiteral("cannot write %1: %2").arg(target, out.errorString())};
    return {encoded.bytes, {}};
}

// The patches from each earlier release's version of a file that differs from it, and its
// compressed copy, where each pays; stored beside the file under files/static/.
QString addFrames(release_rules::ListEntry *entry, const QString &source, const QDir &release,
                  const QStringList &previousReleases)
{
    const QString staticFolder = QStringLiteral("files/static/");
    // Earlier releases are tried in the given order; no patch is made when a release lacks the
    // file, holds the same version (same digest) or shares a base already patched from an earlier
    // one, so two releases holding the same old version yield one patch.
    for (const QString &previous : previousReleases) {
        const QString base = QDir(previous).filePath(staticFolder + entry->relativePath);
        if (!QFileInfo(base).isFile())
            continue;
        const QByteArray baseSha256 = fileDigest(base);
        if (baseSha256.isEmpty())
            return QStringLiteral("cannot read %1").arg(base);
        const bool listed = std::any_of(entry->patches.cbegin(), entry->patches.cend(),
                                        [&](const auto &patch) { return patch.baseSha256 == baseSha256; });
        if (baseSha256 == entry->sha256 || listed)
            continue;
        const QString relative = release_rules::patchPath(entry->relativePath, baseSha256);
        const WrittenFrame patch = writeFrame(
            release.filePath(staticFolder + relative), entry->size, release_rules::patchPays,
            [&](const zstd_encoder::Sink &sink) { return zstd_encoder::makePatch(base, source, sink); });
        if (!patch.error.isEmpty())
            return patch.error;
        // Size 0 means the patch did not pay, and the file is listed without it.
        if (patch.size > 0)
            entry->patches.append({relative, patch.size, baseSha256});
    }
    // The compressed copy is tried for every file, with or without patches.
    const QString relative = release_rules::compressedCopyPath(entry->relativePath);
    const WrittenFrame copy =
        writeFrame(release.filePath(staticFolder + relative), entry->size, release_rules::compressedCopyPays,
                   [&](const zstd_encoder::Sink &sink) { return zstd_encoder::compressFile(source, sink); });
    if (copy.size > 0)
        entry->zstd = release_rules::ListedFrame{relative, copy.size, {}};
    // copy.error is empty when the copy merely did not pay, so only a write or encode failure
    // comes back.
    return copy.error;
}

// Every file under the folder, hidden ones and subfolders included, as '/'-separated paths
// relative to it, filtered by release_rules::isReleased and sorted so the list's order does not
// follow the directory walk.
QStringList releasedFiles(const QString &programFolder)
{
    const QDir folder(QFileInfo(programFolder).absoluteFilePath());
    QStringList files;
    QDirIterator walk(folder.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        const QString relative = folder.relativeFilePath(walk.next());
        if (release_rules::isReleased(relative))
            files.append(relative);
    }
    files.sort();
    return files;
}

} // namespace

PublishResult publishRelease(const Command &command, qint64 now)
{
    // The way back: an earlier release folder holds the program folder's files under
    // files/static, the runtime archive among the components and its filled manifest.
    const bool wayBack = !command.fromRelease.isEmpty();
    const QDir earlier(command.fromRelease);
    const QString programFolder =
        wayBack ? earlier.filePath(QStringLiteral("files/static")) : command.programFolder;
    const QDir program(programFolder);
    const QDir release(command.releaseFolder);
    // Compared as absolute paths, so relative and absolute spellings of one folder are both
    // caught; symbolic links are not resolved.
    if (wayBack &&
        QFileInfo(earlier.path()).absoluteFilePath() == QFileInfo(release.path()).absoluteFilePath())
        return {QStringLiteral(
            "--from-release names the release folder itself; give a copy of the earlier release")};
    // Both files are also published as components below, so their absence is refused before
    // anything is written.
    for (const char *needed : {"update.exe", "7za.dll"}) {
        if (!QFileInfo(program.filePath(QString::fromLatin1(needed))).isFile())
            return {QStringLiteral("%1 holds no %2").arg(programFolder, QString::fromLatin1(needed))};
    }
    const QString archiveSource = wayBack ? earlier.filePath(QStringLiteral("components/Public/cef79.7z"))
                                          : program.filePath(QStringLiteral("cef79.7z"));
    const bool hasArchive = QFileInfo(archiveSource).isFile();
    // Without cef79.7z the archive is packed later from the program folder's cef79 folder, so one
    // of the two must be there.
    if (!hasArchive && !QFileInfo(program.filePath(QStringLiteral("cef79"))).isDir())
        return {QStringLiteral("%1 holds neither cef79.7z nor a cef79 folder").arg(programFolder)};

    QString error;
    const auto published = publishedSequence(release, &error);
    if (!published)
        return {error};
    // The sequence must rise strictly: with 7 already published, --seq 7 is refused and 8
    // accepted.
    if (command.sequence <= *published)
        return {QStringLiteral("refused: %1 already holds sequence %2; publish with --seq above it")
                    .arg(command.releaseFolder)
                    .arg(*published)};

    // Without --manifest, the earlier release's filled manifest serves as the template.
    const QString templatePath =
        command.manifestPath.isEmpty() ? earlier.filePath(manifestPath) : command.manifestPath;
    QFile manifestTemplate(templatePath);
    if (!manifestTemplate.open(QIODevice::ReadOnly))
        return {QStringLiteral("cannot read %1: %2").arg(templatePath, manifestTemplate.errorString())};
    const release_rules::FilledTemplate filled =
        release_rules::fillTemplate(manifestTemplate.read(maxManifestBytes), command.variables);
    if (!filled.error.isEmpty())
        return {filled.error};
    // An earlier release's own share and halt were for its own time: going back is for every till
    // unless the maker says otherwise.
    release_rules::Rollout rollout = command.manifestPath.isEmpty()
                                         ? release_rules::Rollout{}
                                         : release_rules::manifestRollout(filled.text);
    // An explicit --rollout wins over the template's share, while halt always comes from the
    // command line, so a halt in the template is dropped.
    if (command.rolloutPercent)
        rollout.percent = *command.rolloutPercent;
    rollout.halted = command.halt;
    // updateversion is filled in only when the manifest lacks it; a different value is kept and
    // only warned about below.
    const QString updaterVersion = FileVersionText(program.filePath(QStringLiteral("update.exe")));
    const QByteArray manifest =
        release_rules::withRollout(release_rules::withUpdaterVersion(filled.text, updaterVersion), rollout);
    // Checked after the updater version and rollout are merged in, so the checked bytes are the
    // bytes that get signed.
    const QString problem = release_rules::manifestProblem(manifest);
    if (!problem.isEmpty())
        return {QStringLiteral("refused: %1").arg(problem)};
    QStringList warnings;
    const QString announced = QJsonDocument::fromJson(manifest).object().value(u"updateversion").toString();
    if (announced != updaterVersion)
        warnings << QStringLiteral(
                        "the manifest's updateversion \"%1\" is not the version of %2's update.exe "
                        "(\"%3\"): tills with isupupdate 1 fetch update.exe at every start until they "
                        "have that version")
                        .arg(announced, programFolder, updaterVersion);

    // The key is loaded only after every check that can refuse the release.
    const auto key = loadSecretKey(command, &error);
    if (!key)
        return {error};
    const Publisher publisher(*key, now);

    QList<release_rules::ListEntry> entries;
    // The first failing file stops the run; files already copied stay, and neither document is
    // written.
    for (const QString &relative : releasedFiles(programFolder)) {
        const QString source = program.filePath(relative);
        const QString target = release.filePath(QStringLiteral("files/static/") + relative);
        const CopiedFile copied = publisher.copySigned(source, target, QFileInfo(relative).fileName());
        if (!copied.error.isEmpty())
            return {copied.error};
        // The version and modification time are read from the source, not from the copy.
        release_rules::ListEntry entry{relative, FileVersionText(source), copied.size, copied.sha256,
                                       QFileInfo(source).lastModified()};
        error = addFrames(&entry, source, release, command.previousReleases);
        if (!error.isEmpty())
            return {error};
        entries.append(entry);
        // For such a file its signature is also listed as an entry of its own, right after the
        // file, with its size, hash and the run's time.
        if (release_rules::travelsWithSignature(relative)) {
            QFile signature(target + release_rules::signatureSuffix);
            if (!signature.open(QIODevice::ReadOnly))
                return {QStringLiteral("cannot read %1").arg(signature.fileName())};
            const QByteArray bytes = signature.readAll();
            entries.append({relative + release_rules::signatureSuffix,
                            {},
                            bytes.size(),
                            QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex(),
                            QDateTime::fromSecsSinceEpoch(now)});
        }
    }

    // The shell fetches 7za.dll and cef79.7z from the component server, and update.exe from the
    // manifest's address, which may name either server.
    struct Component {
        QString source;
        QString target;
    };
    const QList<Component> components{
        {QStringLiteral("7za.dll"), QStringLiteral("components/static/zedurazori/7za.dll")},
        {QStringLiteral("update.exe"), QStringLiteral("components/static/update.exe")},
    };
    // Each component is signed with its bare file name as the trusted comment's file field.
    for (const Component &component : components) {
        const CopiedFile copied = publisher.copySigned(program.filePath(component.source),
                                                       release.filePath(component.target), component.source);
        if (!copied.error.isEmpty())
            return {copied.error};
    }
    const QString archive = release.filePath(QStringLiteral("components/Public/cef79.7z"));
    if (hasArchive) {
        const CopiedFile copied = publisher.copySigned(archiveSource, archive, QStringLiteral("cef79.7z"));
        if (!copied.error.isEmpty())
            return {copied.error};
    } else {
        // The archive is packed into a side file and then copied, signed, into place, so the
        // published archive is replaced only on commit; the side file is removed before packing
        // and again afterwards, on success or failure.
        const QString packed = archive + QStringLiteral(".packing");
        QDir().mkpath(QFileInfo(archive).absolutePath());
        QFile::remove(packed);
        error = packRuntimeArchive(program.filePath(QStringLiteral("cef79")), packed);
        const CopiedFile copied = error.isEmpty()
                                      ? publisher.copySigned(packed, archive, QStringLiteral("cef79.7z"))
                                      : CopiedFile{};
        QFile::remove(packed);
        if (!error.isEmpty() || !copied.error.isEmpty())
            return {error.isEmpty() ? copied.error : error};
    }

    // Fractions of days count: 1.5 days from now = 1000 give 1000 + 129600 = 130600; the double
    // result is truncated into qint64.
    const qint64 expires = now + command.expiresDays * secondsPerDay;
    error =
        publisher.writeDocument(release.filePath(updateListPath),
                                release_rules::updateListJson(entries, rollout), command.sequence, expires);
    // The manifest is written only when the update list succeeded, so a failure leaves no new
    // manifest beside an old list.
    if (error.isEmpty())
        error = publisher.writeDocument(release.filePath(manifestPath), manifest, command.sequence, expires);
    // fileCount counts list entries, listed signatures included.
    return {error, int(entries.size()), warnings, rollout};
}

StatusResult releaseStatus(const QString &releaseFolder, qint64 now)
{
    const QDir release(releaseFolder);
    // Starts as current; any document that is not current clears it.
    StatusResult result{{}, true};
    const std::pair<QString, QString> documents[] = {{QStringLiteral("launch manifest"), manifestPath},
                                                     {QStringLiteral("update list"), updateListPath}};
    for (const auto &[name, path] : documents) {
        release_rules::DocumentStatus status{name, path, std::nullopt, std::nullopt};
        QFile signature(release.filePath(path + release_rules::signatureSuffix));
        // Both the document and its signature must be there; otherwise sequence and expiry stay
        // empty and statusLine calls the document missing.
        if (QFileInfo(release.filePath(path)).isFile() && signature.open(QIODevice::ReadOnly)) {
            const QByteArray text = signature.read(minisign::maxSignatureTextBytes);
            status.sequence = release_rules::publishedSequence(text);
            status.expires = release_rules::publishedExpiry(text);
        }
        bool current = false;
        result.lines << release_rules::statusLine(status, now, &current);
        result.current = result.current && current;
    }
    return result;
}

} // namespace release_tool
