/*
 * Builds each listed file's plan from its list record before anything is fetched. make walks the
 * list in order and gives each record a PlannedFile holding its row, target, address, digest and
 * optional frames, or a refusal. sources then orders the ways to fetch one planned file using the
 * target's current digest. sourceText and refusalText give the log's words for a way and a
 * refusal.
 */
#include "update/run_plan.h"

#include "layers/http/body_check.h"
#include "update/target_path.h"
#include "update/update_list.h"

namespace run_plan
{

namespace
{

PlannedFile plannedFile(int row, const Tlistdata &record, const QString &programFolder,
                        const QString &fileHost)
{
    PlannedFile file;
    file.row = row;
    file.name = record.tofilename;
    file.sha256 = record.sha256;
    const auto target = target_path::resolve(programFolder, record.tofilename);
    // A target outside the folder is refused before anything else is filled in, so such a file
    // keeps an empty target, no address and no sources.
    if (!target) {
        file.refusal = Refusal::OutsideFolder;
        return file;
    }
    file.target = *target;
    // The signed list vouches for each file by its digest: a file without one is never fetched.
    if (!http::Sha256Check::isDigest(record.sha256)) {
        file.refusal = Refusal::NoDigest;
        return file;
    }
    file.address = target_path::fileUrl(fileHost, record.filename);
    // The size text becomes 0 when it is not a 32-bit integer, and sources then offers only the
    // full file.
    file.size = update_list::sizeBytes(record.size);
    for (const ListedFrame &patch : record.patches) {
        file.patches.append(
            {Source::Kind::Patch, target_path::fileUrl(fileHost, patch.filename), patch.size});
        // patches and patchBases are appended together, so index i of one always belongs to index
        // i of the other; sources relies on this when it looks up a base digest.
        file.patchBases.append(patch.baseSha256);
    }
    if (record.zstd)
        file.copy = Source{Source::Kind::Copy, target_path::fileUrl(fileHost, record.zstd->filename),
                           record.zstd->size};
    file.folderToCreate = target_path::folderToCreate(programFolder, record.tofilename);
    // A program new to the folder (the shell the run ends by starting, say) arrives runnable.
    file.kind = target->endsWith(QStringLiteral(".exe"), Qt::CaseInsensitive) ? http::FileKind::Program
                                                                              : http::FileKind::Data;
    return file;
}

} // namespace

QList<PlannedFile> make(const QList<Tlistdata> &fileList, const QString &programFolder,
                        const QString &fileHost)
{
    QList<PlannedFile> plan;
    plan.reserve(fileList.size());
    for (int row = 0; row < fileList.size(); ++row)
        plan.append(plannedFile(row, fileList.at(row), programFolder, fileHost));
    return plan;
}

QList<Source> sources(const PlannedFile &file, const std::optional<QByteArray> &currentSha256)
{
    QList<Source> ways;
    // A frame is decoded into at most the list's size of the file: without one, only the file.
    if (currentSha256 && file.size > 0) {
        // The bases were lower-cased when the list was read, so the current digest is lower-cased
        // too before matching; indexOf picks the first patch in list order whose base matches.
        const QString current = QString::fromLatin1(*currentSha256).toLower();
        const qsizetype match = file.patchBases.indexOf(current);
        if (match >= 0)
            ways.append(file.patches.at(match));
    }
    if (file.copy && file.size > 0)
        ways.append(*file.copy);
    // The full file is appended unconditionally. For a file with a known size, a matching patch
    // and a copy, the order is patch, copy, full.
    ways.append({Source::Kind::Full, file.address, file.size});
    return ways;
}

QString sourceText(Source::Kind kind)
{
    switch (kind) {
    case Source::Kind::Patch:
        return QStringLiteral("patch");
    case Source::Kind::Copy:
        return QStringLiteral("compressed copy");
    case Source::Kind::Full:
        // Full and any value outside the enum both fall through to "full file".
        break;
    }
    return QStringLiteral("full file");
}

QString refusalText(Refusal refusal)
{
    switch (refusal) {
    case Refusal::OutsideFolder:
        return QStringLiteral("outside the program folder");
    case Refusal::NoDigest:
        return QStringLiteral("the list gives no sha256 for it");
    // None has no reason, so it yields an empty string.
    case Refusal::None:
        break;
    }
    return QString();
}

} // namespace run_plan
