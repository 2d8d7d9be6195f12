// The log writer against a real file system: rotation keeps the folder bounded, lines are whole
// and in order across threads, and a folder that cannot be written costs nothing but the lines.
#include "layers/log/log_writer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace
{

QByteArray numbered(int thread, int n)
{
    return QByteArray("t") + QByteArray::number(thread) + " line " + QByteArray::number(n) + ' ' +
           QByteArray(60, 'x') + '\n';
}

qint64 folderBytes(const QString &folder)
{
    qint64 total = 0;
    for (const QFileInfo &file : QDir(folder).entryInfoList(QDir::Files))
        total += file.size();
    return total;
}

TEST(LogWriter, RotationKeepsTheFolderBoundedAndTheNewestLines)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("logs/p.log"));
    constexpr qint64 maxFile = 4096;
    {
        LogWriter writer(path, {maxFile, 3, 1 << 20});
        for (int n = 0; n < 2000; ++n) {
            writer.append(numbered(0, n));
            if (n % 100 == 0)
                writer.flush();
        }
    }
    const QStringList files = QDir(dir.filePath(QStringLiteral("logs"))).entryList(QDir::Files, QDir::Name);
    EXPECT_EQ(files,
              (QStringList{QStringLiteral("p.log"), QStringLiteral("p.log.1"), QStringLiteral("p.log.2")}));
    EXPECT_LE(folderBytes(dir.filePath(QStringLiteral("logs"))), 3 * maxFile);
    for (const QString &name : files) {
        QFile file(dir.filePath(QStringLiteral("logs/") + name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        EXPECT_LE(text.size(), maxFile) << name.toStdString();
        EXPECT_TRUE(text.endsWith('\n')) << name.toStdString() << " ends inside a line";
    }
    QFile newest(path);
    ASSERT_TRUE(newest.open(QIODevice::ReadOnly));
    EXPECT_TRUE(newest.readAll().endsWith(numbered(0, 1999)));
    QFile older(path + QStringLiteral(".1"));
    ASSERT_TRUE(older.open(QIODevice::ReadOnly));
    const QList<QByteArray> olderLines = older.readAll().split('\n');
    EXPECT_EQ(olderLines.size() - 1, maxFile / numbered(0, 1000).size()) << "a rotated file is full";
}

TEST(LogWriter, LinesFromManyThreadsArriveWholeAndInEachThreadsOrder)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("p.log"));
    constexpr int threads = 4;
    constexpr int perThread = 2000;
    {
        LogWriter writer(path, {64 << 20, 2, 64 << 20});
        std::vector<std::thread> writers;
        for (int t = 0; t < threads; ++t)
            writers.emplace_back([&writer, t] {
                for (int n = 0; n < perThread; ++n)
                    writer.append(numbered(t, n));
            });
        for (std::thread &thread : writers)
            thread.join();
    }
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    ASSERT_EQ(lines.size(), threads * perThread + 1);
    int next[threads] = {};
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        const int t = lines[i].mid(1, 1).toInt();
        ASSERT_EQ(lines[i] + '\n', numbered(t, next[t])) << "line " << i;
        ++next[t];
    }
}

TEST(LogWriter, ABacklogBeyondItsLimitDropsLinesAndSaysHowMany)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("p.log"));
    {
        // Nothing is written while the appends run faster than any disk: most of them must be
        // dropped, never queued without bound.
        LogWriter writer(path, {64 << 20, 2, 1000});
        for (int n = 0; n < 100000; ++n)
            writer.append(numbered(0, n));
    }
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    EXPECT_LT(text.size(), 100000 * numbered(0, 0).size());
    EXPECT_TRUE(text.contains("lines dropped: the log could not keep up")) << text.right(300).toStdString();
}

TEST(LogWriter, AFolderThatCannotBeMadeCostsOnlyTheLines)
{
    // A plain file where the folder should be: mkpath and open fail for root as for anyone.
    QTemporaryDir dir;
    QFile blocker(dir.filePath(QStringLiteral("blocker")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString path = dir.filePath(QStringLiteral("blocker/logs/p.log"));
    LogWriter writer(path);
    for (int n = 0; n < 1000; ++n)
        writer.append(numbered(0, n));
    writer.flush();
    writer.stop();
    writer.append(numbered(0, 1000));
    EXPECT_FALSE(QFile::exists(path));
}

} // namespace
