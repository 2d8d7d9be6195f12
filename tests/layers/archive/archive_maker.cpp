/*
 * Builds 7z archives for the archive tests in two ways. write7zWithLibarchive writes each
 * ArchiveItem's path, kind and content through libarchive's 7zip writer exactly as given.
 * pack7zWithTool runs the external 7z tool over a real folder. Both return an empty text on
 * success and the error text otherwise, so tests can assert with ASSERT_EQ against QString().
 */
#include "archive_maker.h"

#include <QFile>
#include <QProcess>

#include <archive.h>
#include <archive_entry.h>

QString write7zWithLibarchive(const QString &archivePath, const std::vector<ArchiveItem> &items)
{
    struct archive *out = archive_write_new();
    archive_write_set_format_7zip(out);
    if (archive_write_open_filename(out, QFile::encodeName(archivePath).constData()) != ARCHIVE_OK)
        return QString::fromUtf8(archive_error_string(out));
    QString error;
    for (const ArchiveItem &item : items) {
        struct archive_entry *entry = archive_entry_new();
        // The pathname is passed through unchanged, so names with "..", absolute paths or
        // non-ASCII text reach the archive as written.
        archive_entry_set_pathname_utf8(entry, item.path.c_str());
        switch (item.kind) {
        case ArchiveItem::Kind::File:
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_perm(entry, 0644);
            archive_entry_set_size(entry, la_int64_t(item.content.size()));
            break;
        case ArchiveItem::Kind::Folder:
            archive_entry_set_filetype(entry, AE_IFDIR);
            archive_entry_set_perm(entry, 0755);
            break;
        case ArchiveItem::Kind::Symlink:
            archive_entry_set_filetype(entry, AE_IFLNK);
            archive_entry_set_perm(entry, 0777);
            archive_entry_set_symlink_utf8(entry, item.linkTarget.c_str());
            break;
        }
        // Data is written only for non-empty content; folders, links and empty files carry a
        // header alone. The first failing item's error is kept and the loop stops.
        if (archive_write_header(out, entry) != ARCHIVE_OK ||
            (!item.content.empty() && archive_write_data(out, item.content.data(), item.content.size()) !=
                                          la_ssize_t(item.content.size())))
            error = QString::fromUtf8(archive_error_string(out));
        archive_entry_free(entry);
        if (!error.isEmpty())
            break;
    }
    // Close still runs after an item error so the writer can finish and free its state. Its own
    // error is reported only when no item error came first.
    if (archive_write_close(out) != ARCHIVE_OK && error.isEmpty())
        error = QString::fromUtf8(archive_error_string(out));
    archive_write_free(out);
    return error;
}

QString pack7zWithTool(const QString &archivePath, const QString &sourceFolder)
{
    QProcess tool;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The tool gets a UTF-8 locale; the Chinese-name test packs non-ASCII names through it.
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    tool.setProcessEnvironment(environment);
    tool.setWorkingDirectory(sourceFolder);
    tool.setProcessChannelMode(QProcess::MergedChannels);
    // Packing "." from inside the source folder stores names relative to it. -bd turns off the
    // progress indicator, so the merged output holds only the tool's messages.
    tool.start(QStringLiteral(SEVEN_ZIP_TOOL), {QStringLiteral("a"), QStringLiteral("-t7z"),
                                                QStringLiteral("-bd"), archivePath, QStringLiteral(".")});
    if (!tool.waitForStarted(60000))
        return QStringLiteral("the 7z tool (%1, package p7zip-full) could not be started")
            .arg(SEVEN_ZIP_TOOL);
    // Any abnormal end or non-zero exit returns the tool's merged output as the error.
    if (!tool.waitForFinished(600000) || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0)
        return QStringLiteral("the 7z tool failed: %1").arg(QString::fromLocal8Bit(tool.readAll()));
    return {};
}
