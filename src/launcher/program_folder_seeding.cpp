/*
 * Keeps a user's copy of the program folder in step with the installed package. It reads the
 * package's list of files and digests and compares it with the copy of that list recorded after
 * the last seeding. For each file, shipped_files::actionFor decides whether to keep the user's
 * file, leave it as it is, or copy the shipped one over it. Copies go through a staged file and a
 * rename, and the record is rewritten only after every file is handled, so a seeding cut short is
 * redone in full at the next start.
 */
#include "launcher/program_folder_seeding.h"

#include "launcher/shipped_files.h"
#include "layers/os/file_version.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

using shipped_files::Action;
using shipped_files::ShippedFile;

namespace
{

// Hex-encoded SHA-256 of the file's contents. ok is false when the file cannot be opened or read,
// and the caller then copies the shipped file without looking at the digest.
QByteArray sha256Of(const QString &path, bool *ok)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    *ok = file.open(QIODevice::ReadOnly) && hash.addData(&file);
    return hash.result().toHex();
}

// Copies source beside target and renames it over target, so that target is either the old
// file or the whole new one. The copy is owned by the user and writable by them: the updater
// replaces these files later.
QString copyWhole(const QString &source, const QString &target)
{
    // The staged copy sits in the target's own folder, so the rename below stays on one file
    // system and replaces the target in one step.
    const QString staged = target + QStringLiteral(".seeding");
    if (!QDir().mkpath(QFileInfo(target).absolutePath()))
        return QStringLiteral("cannot create the folder of %1").arg(target);
    QFile::remove(staged);
    QFile in(source);
    QFile out(staged);
    if (!in.open(QIODevice::ReadOnly))
        return QStringLiteral("cannot read %1: %2").arg(source, in.errorString());
    if (!out.open(QIODevice::WriteOnly))
        return QStringLiteral("cannot write %1: %2").arg(staged, out.errorString());
    while (!in.atEnd()) {
        const QByteArray block = in.read(1 << 20);
        if (block.isEmpty() || out.write(block) != block.size())
            return QStringLiteral("cannot copy %1 to %2: %3").arg(source, staged, out.errorString());
    }
    // Mode 0644, or 0755 when the source is executable by its owner, whatever the source's other
    // bits.
    QFileDevice::Permissions permissions =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    if (in.permissions() & QFileDevice::ExeOwner)
        permissions |= QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther;
    // fsync runs before the rename, so the target's name never points at contents that are not yet
    // on disk.
    if (!out.flush() || ::fsync(out.handle()) != 0 || !out.setPermissions(permissions))
        return QStringLiteral("cannot write %1: %2").arg(staged, out.errorString());
    out.close();
    if (::rename(QFile::encodeName(staged).constData(), QFile::encodeName(target).constData()) != 0)
        return QStringLiteral("cannot put %1 in place: %2")
            .arg(target, QString::fromLocal8Bit(std::strerror(errno)));
    return QString();
}

} // namespace

SeedingResult seedProgramFolder(const SeedingPaths &paths)
{
    SeedingResult result;
    QFile listFile(paths.shippedList);
    if (!listFile.open(QIODevice::ReadOnly)) {
        result.error = QStringLiteral("cannot read the installed list %1: %2")
                           .arg(paths.shippedList, listFile.errorString());
        return result;
    }
    const QByteArray listText = listFile.readAll();
    const std::optional<QList<ShippedFile>> shipped = shipped_files::parse(listText);
    if (!shipped) {
        result.error = QStringLiteral("the installed list %1 is damaged").arg(paths.shippedList);
        return result;
    }
    const QString userFolder = paths.userFolder + QLatin1Char('/');
    const QString shippedFolder = paths.shippedFolder + QLatin1Char('/');

    QFile recordFile(paths.record);
    // A missing record reads as empty and leaves no recorded digests.
    const QByteArray recordText = recordFile.open(QIODevice::ReadOnly) ? recordFile.readAll() : QByteArray();
    // The usual start: the same package as last time and every file still there.
    if (recordText == listText) {
        bool complete = true;
        for (const ShippedFile &file : *shipped)
            complete = complete && QFileInfo::exists(userFolder + file.path);
        if (complete) {
            result.ok = true;
            return result;
        }
    }

    QHash<QString, QByteArray> recorded;
    if (const auto record = shipped_files::parse(recordText))
        for (const ShippedFile &file : *record)
            recorded.insert(file.path, file.sha256);

    for (const ShippedFile &file : *shipped) {
        const QString target = userFolder + file.path;
        // A .seeding file left by an interrupted copy is removed first.
        QFile::remove(target + QStringLiteral(".seeding"));
        shipped_files::UserFile user;
        user.exists = QFileInfo::exists(target);
        bool readable = true;
        if (user.exists)
            user.sha256 = sha256Of(target, &readable);
        const auto recordedDigest = recorded.contains(file.path)
                                        ? std::optional<QByteArray>(recorded.value(file.path))
                                        : std::nullopt;
        QString shippedVersion;
        // Versions matter only for a file that differs from both the shipped and the recorded one.
        if (readable && user.exists && user.sha256 != file.sha256 && user.sha256 != recordedDigest) {
            shippedVersion = FileVersionText(shippedFolder + file.path);
            user.versionText = FileVersionText(target);
        }
        // A user file that cannot be read is always replaced.
        const Action action =
            readable ? shipped_files::actionFor(file, shippedVersion, recordedDigest, user) : Action::Copy;
        if (action == Action::Keep) {
            ++result.kept;
            continue;
        }
        if (action == Action::UpToDate)
            continue;
        const QString error = copyWhole(shippedFolder + file.path, target);
        // The first failed copy stops the seeding. Files already copied stay, and so does the old
        // record, so the next start compares everything again.
        if (!error.isEmpty()) {
            result.error = error;
            return result;
        }
        ++result.copied;
    }

    // QSaveFile writes the list text as the new record in one step, which marks the seeding
    // complete.
    QSaveFile record(paths.record);
    if (!record.open(QIODevice::WriteOnly) || record.write(listText) != listText.size() || !record.commit()) {
        result.error = QStringLiteral("cannot write %1: %2").arg(paths.record, record.errorString());
        return result;
    }
    result.ok = true;
    return result;
}
