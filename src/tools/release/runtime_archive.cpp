/*
 * Packs the cef79 folder into a 7z archive with libarchive. It walks the folder recursively,
 * hidden items included, keeps the paths that release_rules::isPackedIntoRuntimeArchive accepts,
 * and sorts them. It then writes one header per item and streams each file's bytes in parts. A
 * failure returns a text naming the path and libarchive's message, and an empty text means
 * success. The writer and each entry are freed by their unique_ptr deleters on every return.
 */
#include "tools/release/runtime_archive.h"

#include "tools/release/release_rules.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <archive.h>
#include <archive_entry.h>

#include <memory>

namespace release_tool
{

namespace
{

// Each read takes at most 1 MiB, so a large file is never held whole in memory.
constexpr qint64 readPartBytes = 1024 * 1024;

// Frees the writer when packRuntimeArchive returns, including the early error returns.
struct ArchiveCloser {
    void operator()(struct archive *archive) const { archive_write_free(archive); }
};
struct EntryFreer {
    void operator()(struct archive_entry *entry) const { archive_entry_free(entry); }
};

QString archiveError(struct archive *archive)
{
    return QString::fromUtf8(archive_error_string(archive));
}

} // namespace

QString packRuntimeArchive(const QString &cef79Folder, const QString &archivePath)
{
    const QDir folder(QFileInfo(cef79Folder).absoluteFilePath());
    QStringList items;
    QDirIterator walk(folder.path(), QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden,
                      QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        const QString relative = folder.relativeFilePath(walk.next());
        if (release_rules::isPackedIntoRuntimeArchive(relative))
            items.append(relative);
    }
    items.sort(); // a folder before its contents, and the same archive from the same folder

    const std::unique_ptr<struct archive, ArchiveCloser> out(archive_write_new());
    archive_write_set_format_7zip(out.get());
    if (archive_write_open_filename(out.get(), QFile::encodeName(archivePath).constData()) != ARCHIVE_OK)
        return QStringLiteral("cannot write %1: %2").arg(archivePath, archiveError(out.get()));
    for (const QString &item : std::as_const(items)) {
        const QFileInfo info(folder.filePath(item));
        const std::unique_ptr<struct archive_entry, EntryFreer> entry(archive_entry_new());
        archive_entry_set_pathname_utf8(entry.get(), item.toUtf8().constData());
        // The modification time is kept to the whole second, with zero nanoseconds.
        archive_entry_set_mtime(entry.get(), info.lastModified().toSecsSinceEpoch(), 0);
        if (info.isDir()) {
            archive_entry_set_filetype(entry.get(), AE_IFDIR);
            archive_entry_set_perm(entry.get(), 0755);
        } else {
            archive_entry_set_filetype(entry.get(), AE_IFREG);
            // Executable files get 0755 and all other files 0644.
            archive_entry_set_perm(entry.get(), info.isExecutable() ? 0755 : 0644);
            // The header gives the size, and the loop below must then write that many bytes.
            archive_entry_set_size(entry.get(), info.size());
        }
        if (archive_write_header(out.get(), entry.get()) != ARCHIVE_OK)
            return QStringLiteral("cannot pack %1: %2").arg(item, archiveError(out.get()));
        // A folder has a header but no data.
        if (info.isDir())
            continue;
        QFile file(info.filePath());
        if (!file.open(QIODevice::ReadOnly))
            return QStringLiteral("cannot read %1: %2").arg(file.fileName(), file.errorString());
        QByteArray part;
        while (!(part = file.read(readPartBytes)).isEmpty()) {
            // archive_write_data returns the count it took, so a short count fails the pack.
            if (archive_write_data(out.get(), part.constData(), size_t(part.size())) != part.size())
                return QStringLiteral("cannot pack %1: %2").arg(item, archiveError(out.get()));
        }
    }
    // The archive is finished only at close, so a failure here fails the whole pack.
    if (archive_write_close(out.get()) != ARCHIVE_OK)
        return QStringLiteral("cannot write %1: %2").arg(archivePath, archiveError(out.get()));
    return {};
}

} // namespace release_tool
