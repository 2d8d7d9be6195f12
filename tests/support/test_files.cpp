/*
 * File and process helpers for tests. The readers return empty on failure, writeFile reports
 * failures to gtest, and runToEnd runs a command to completion and gathers its combined output.
 */
#include "test_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>

QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

QStringList readLines(const QString &path)
{
    // Empty lines are dropped, including the one after a trailing newline.
    return QString::fromUtf8(readFile(path)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        ADD_FAILURE() << "could not write " << path.toStdString();
}

bool runToEnd(const QString &program, const QStringList &arguments, QString *output)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // Closing stdin lets a program that reads it see end of input rather than wait out the 180 s
    // timeout.
    process.closeWriteChannel();
    const bool ok = process.waitForFinished(180000) && process.exitStatus() == QProcess::NormalExit &&
                    process.exitCode() == 0;
    // Output is collected even when the run fails, so callers can show why.
    if (output)
        *output = QString::fromLocal8Bit(process.readAll());
    return ok;
}
