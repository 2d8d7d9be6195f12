/*
 * Copies the shell executable and cef79/libcef.dll from BENCH_DIST_DIR into the same relative
 * places in the given temporary folder.
 */
#include "shell_folder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

QString makeShellProgramFolder(const QTemporaryDir &folder)
{
    const QString dist = QStringLiteral(BENCH_DIST_DIR) + QLatin1Char('/');
    // The cef79 subfolder is made first because QFile::copy does not create missing folders.
    QDir().mkpath(folder.filePath(QStringLiteral("cef79")));
    QFile::copy(dist + QStringLiteral("pavlune.exe"), folder.filePath(QStringLiteral("pavlune.exe")));
    QFile::copy(dist + QStringLiteral("cef79/libcef.dll"),
                folder.filePath(QStringLiteral("cef79/libcef.dll")));
    return folder.filePath(QStringLiteral("pavlune.exe"));
}
