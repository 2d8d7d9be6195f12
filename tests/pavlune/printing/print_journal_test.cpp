// The journal that keeps every receipt job's key and outcome across reloads, crashes, power cuts
// and a full disk.
#include "pavlune/printing/print_journal.h"
#include "support/test_files.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

using receipt::FailureReason;
using receipt::JobRecord;
using receipt::JobSource;
using receipt::JobState;
using receipt::PrintJournal;

namespace
{

// Makes a record for printer 厨房. A Failed state gets the PaperOut reason. Whatever finished()
// reports as finished gets finishedMs 5 ms after creation, so round trips cover both timestamps.
JobRecord job(const QString &key, JobState state, qint64 created, JobSource source = JobSource::Page)
{
    JobRecord record;
    record.key = key;
    record.printer = QStringLiteral("厨房");
    record.source = source;
    record.state = state;
    record.createdMs = created;
    if (state == JobState::Failed)
        record.reason = FailureReason::PaperOut;
    if (record.finished())
        record.finishedMs = created + 5;
    return record;
}

QByteArray contentsOf(const QString &path)
{
    QFile file(path);
    // Returns an empty array when the file cannot be opened, so replay then finds no jobs.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(PrintJournalLines, EveryStateAndReasonComesBackAsItWasWritten)
{
    for (const JobState state :
         {JobState::Waiting, JobState::Printing, JobState::Printed, JobState::Failed}) {
        // The key has non-ASCII text and a slash. 1700000000000 is above 2147483647, so the
        // created time must survive as a 64-bit value.
        JobRecord written = job(QStringLiteral("order-1/后厨"), state, 1700000000000, JobSource::Myfunc);
        // Only Printed gets a spooler id, so both zero and non-zero ids are round-tripped.
        written.spoolerJobId = state == JobState::Printed ? 42 : 0;
        // trimmed drops the line end that encodeLine adds, because decodeLine is given a single
        // line.
        const auto read = receipt::journal::decodeLine(receipt::journal::encodeLine(written).trimmed());
        ASSERT_TRUE(read.has_value()) << receipt::journal::encodeLine(written).toStdString();
        EXPECT_EQ(*read, written);
    }
}

TEST(PrintJournalLines, WhatIsNoRecordIsSkipped)
{
    const struct {
        const char *line;
        const char *why;
    } cases[] = {
        {R"({"key":"a","printer":"","source":"page","state":"wai)", "cut short by a crash"},
        {R"({"key":"","printer":"","source":"page","state":"waiting","created":1})", "no key"},
        {R"({"key":"a","printer":"","source":"page","state":"lost","created":1})",
         "a state that does not exist"},
        {R"({"key":"a","printer":"","source":"fax","state":"waiting","created":1})",
         "a source that does not exist"},
        {R"({"key":"a","printer":"","source":"page","state":"failed","reason":"gremlins"})",
         "a reason that does not exist"},
        {R"(["key","a"])", "no object"},
        {"", "empty"},
    };
    // Each of these lines must yield no record rather than a partly filled one.
    for (const auto &entry : cases)
        EXPECT_FALSE(receipt::journal::decodeLine(entry.line).has_value()) << entry.why;
}

TEST(PrintJournalLines, TheLastLineOfAKeyWinsAndALineCutShortIsIgnored)
{
    // Four lines, the last cut to 30 bytes, standing for a write torn by a crash.
    const QByteArray contents =
        receipt::journal::encodeLine(job(QStringLiteral("a"), JobState::Waiting, 1)) +
        receipt::journal::encodeLine(job(QStringLiteral("b"), JobState::Waiting, 2)) +
        receipt::journal::encodeLine(job(QStringLiteral("a"), JobState::Printed, 1)) +
        receipt::journal::encodeLine(job(QStringLiteral("b"), JobState::Printed, 2)).left(30);
    // replay returns one record per key, and a later line for a key replaces the earlier one.
    const auto jobs = receipt::journal::replay(contents);
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_EQ(jobs.at(QStringLiteral("a")).state, JobState::Printed);
    EXPECT_EQ(jobs.at(QStringLiteral("b")).state, JobState::Waiting) << "the torn line must not count";
}

TEST(PrintJournalLines, KeysArePlainBoundedTexts)
{
    EXPECT_FALSE(receipt::journal::isValidKey(QString()));
    EXPECT_TRUE(receipt::journal::isValidKey(QStringLiteral("x")));
    // maxKeyChars itself is allowed and one more character is not.
    EXPECT_TRUE(receipt::journal::isValidKey(QString(receipt::journal::maxKeyChars, QLatin1Char('k'))));
    EXPECT_FALSE(receipt::journal::isValidKey(QString(receipt::journal::maxKeyChars + 1, QLatin1Char('k'))));
}

TEST(PrintJournal, WhatAnEarlierRunLeftUnfinishedIsInterruptedOnceAndKept)
{
    QTemporaryDir folder;
    // The state folder does not exist yet, and open is expected to succeed anyway.
    const QString path = folder.filePath(QStringLiteral("state/print-journal.jsonl"));
    {
        PrintJournal journal(path);
        // The argument is the time of opening. Later opens pass later times.
        ASSERT_TRUE(journal.open(1000)) << journal.error().toStdString();
        EXPECT_TRUE(journal.interruptedAtOpen().empty());
        ASSERT_TRUE(journal.write(job(QStringLiteral("printed"), JobState::Printed, 1001)));
        ASSERT_TRUE(journal.write(job(QStringLiteral("waiting"), JobState::Waiting, 1002)));
        ASSERT_TRUE(
            journal.write(job(QStringLiteral("printing"), JobState::Printing, 1003, JobSource::Myfunc)));
        // The shell ends here without a word: nothing more is written.
    }
    PrintJournal next(path);
    ASSERT_TRUE(next.open(5000));
    // Records left Waiting or Printing by the earlier run come back as Failed with reason
    // Interrupted, listed in the order they were written.
    ASSERT_EQ(next.interruptedAtOpen().size(), 2u);
    EXPECT_EQ(next.interruptedAtOpen()[0].key, QStringLiteral("waiting"));
    EXPECT_EQ(next.interruptedAtOpen()[1].key, QStringLiteral("printing"));
    for (const QString &key : {QStringLiteral("waiting"), QStringLiteral("printing")}) {
        const JobRecord *found = next.find(key);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->state, JobState::Failed);
        EXPECT_EQ(found->reason, FailureReason::Interrupted);
    }
    EXPECT_EQ(next.find(QStringLiteral("printed"))->state, JobState::Printed);
    const std::vector<JobRecord> listed = next.unfinished();
    ASSERT_EQ(listed.size(), 2u) << "interrupted jobs are listed to the page";

    // Dismissing means writing the same record again with dismissed set. Since the last line of a
    // key wins, it drops out of unfinished.
    JobRecord dismissed = *next.find(QStringLiteral("waiting"));
    dismissed.dismissed = true;
    ASSERT_TRUE(next.write(dismissed));
    EXPECT_EQ(next.unfinished().size(), 1u);

    PrintJournal third(path);
    ASSERT_TRUE(third.open(9000));
    // The interruption was written as Failed at the second open, so the third open finds nothing
    // left waiting or printing.
    EXPECT_TRUE(third.interruptedAtOpen().empty()) << "an interruption is told once";
    EXPECT_EQ(third.unfinished().size(), 1u);
    EXPECT_EQ(third.find(QStringLiteral("printed"))->state, JobState::Printed)
        << "a printed key stays printed";
}

TEST(PrintJournal, AJournalThatCannotBeWrittenSaysSo)
{
    QTemporaryDir folder;
    // A folder where the file should be: nothing can be written there.
    ASSERT_TRUE(QDir(folder.path()).mkpath(QStringLiteral("print-journal.jsonl")));
    PrintJournal journal(folder.filePath(QStringLiteral("print-journal.jsonl")));
    EXPECT_FALSE(journal.open(1));
    EXPECT_FALSE(journal.error().isEmpty());
    // After a failed open, write refuses too, and find does not report the key.
    EXPECT_FALSE(journal.write(job(QStringLiteral("a"), JobState::Waiting, 1)));
    EXPECT_EQ(journal.find(QStringLiteral("a")), nullptr)
        << "a job that was not written must not count as taken";
}

// A small file system of its own that fills up: writes fail there as on a till's full disk.
class FullDisk : public testing::Test
{
protected:
    void SetUp() override
    {
        // Mounting needs root. GTEST_SKIP in SetUp skips the test instead of failing it.
        if (::geteuid() != 0)
            GTEST_SKIP() << "mounting a small file system needs root";
        ASSERT_TRUE(folder.isValid());
        // A 64 KiB tmpfs is mounted over the temporary folder, so that folder can be filled
        // quickly.
        mounted =
            QProcess::execute(QStringLiteral("mount"),
                              {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                               QStringLiteral("size=64k"), QStringLiteral("tmpfs"), folder.path()}) == 0;
        if (!mounted)
            GTEST_SKIP() << "tmpfs cannot be mounted here";
    }
    void TearDown() override
    {
        // Unmounts only what was mounted. TearDown runs before the members are destroyed, so the
        // tmpfs is gone before QTemporaryDir removes its folder.
        if (mounted)
            QProcess::execute(QStringLiteral("umount"), {folder.path()});
    }

    QTemporaryDir folder;
    bool mounted = false;
};

TEST_F(FullDisk, AWriteThatDoesNotFitFailsAndTheJournalReadsWholeAfterwards)
{
    const QString path = folder.filePath(QStringLiteral("print-journal.jsonl"));
    PrintJournal journal(path);
    ASSERT_TRUE(journal.open(1)) << journal.error().toStdString();
    ASSERT_TRUE(journal.write(job(QStringLiteral("before"), JobState::Printed, 1)));
    const QString filler = folder.filePath(QStringLiteral("filler"));
    {
        QFile fill(filler);
        ASSERT_TRUE(fill.open(QIODevice::WriteOnly));
        const QByteArray block(4096, 'x');
        // Writes 4 KiB blocks until a write or flush falls short, leaving no free space on the
        // mount.
        while (fill.write(block) == block.size() && fill.flush()) {
        }
    }
    int refused = 0;
    // Stops at the first refused write, so refused ends as 0 or 1.
    for (int i = 0; i < 50 && refused == 0; ++i)
        refused += journal.write(job(QStringLiteral("full-%1").arg(i), JobState::Waiting, 10 + i)) ? 0 : 1;
    ASSERT_EQ(refused, 1) << "the disk never filled";
    EXPECT_FALSE(journal.error().isEmpty());

    ASSERT_TRUE(QFile::remove(filler));
    // With the filler removed, the next write must succeed. Replay must read this record whole, so
    // the refused write left no partial line for it to merge with.
    ASSERT_TRUE(journal.write(job(QStringLiteral("after"), JobState::Waiting, 100)));
    const auto jobs = receipt::journal::replay(contentsOf(path));
    EXPECT_EQ(jobs.count(QStringLiteral("before")), 1u);
    EXPECT_EQ(jobs.count(QStringLiteral("after")), 1u) << "the record after the full disk must read whole";
}

} // namespace
