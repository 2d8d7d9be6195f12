// The launcher's seeding on real folders: the package's copy, a user's folder and its record,
// with lists made by sha256sum as the package's are.
#include "launcher/program_folder_seeding.h"
#include "support/test_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <chrono>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace
{

class ProgramFolderSeeding : public ::testing::Test
{
protected:
    // Every path lies inside the temporary work folder. Only the user folder's parent is made, so
    // the first seed must create the user folder itself.
    void SetUp() override
    {
        ASSERT_TRUE(m_work.isValid());
        m_paths.shippedFolder = m_work.filePath(QStringLiteral("opt/program"));
        m_paths.shippedList = m_work.filePath(QStringLiteral("opt/program.sha256"));
        m_paths.userFolder = m_work.filePath(QStringLiteral("home/Quorvel/program"));
        m_paths.record = m_work.filePath(QStringLiteral("home/Quorvel/program.shipped"));
        QDir().mkpath(m_work.filePath(QStringLiteral("home/Quorvel")));
        ship({{"pavlune.exe", "shell 1"},
              {"update.exe", "updater 1"},
              {"cef79/libcef.dll", "runtime 1"},
              {"7za.dll", "archive 1"}});
    }

    // Installs a package version: its files read-only, the shell executable, and the list.
    void ship(const QList<std::pair<const char *, QByteArray>> &files)
    {
        // Removing the previous package first makes the shipped folder hold exactly the listed
        // files, as a fresh install would.
        QDir(m_paths.shippedFolder).removeRecursively();
        for (const auto &[name, body] : files) {
            const QString path = shipped(name);
            writeFile(path, body);
            // Shipped files are read-only, and only .exe names get execute bits, so the tests can
            // see that seeding adds write permission and keeps the execute bit where the package
            // has it.
            QFile::Permissions permissions = QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther;
            if (path.endsWith(QLatin1String(".exe")))
                permissions |= QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther;
            QFile::setPermissions(path, permissions);
        }
        // The list comes from the real sha256sum over find's sorted output, so every path starts
        // with "./", as in the lists shipped_files parses.
        QProcess sha256sum;
        sha256sum.setWorkingDirectory(m_paths.shippedFolder);
        sha256sum.start(QStringLiteral("sh"),
                        {QStringLiteral("-c"), QStringLiteral("find . -type f | sort | xargs sha256sum")});
        // A failed or slow sha256sum ends the helper before a stale or empty list is written.
        ASSERT_TRUE(sha256sum.waitForFinished(30000) && sha256sum.exitCode() == 0);
        writeFile(m_paths.shippedList, sha256sum.readAllStandardOutput());
    }

    QString shipped(const char *name) const { return m_paths.shippedFolder + QLatin1Char('/') + name; }
    QString user(const char *name) const { return m_paths.userFolder + QLatin1Char('/') + name; }

    // Each call seeds from scratch with the same paths, so calling it twice shows what a second
    // start does.
    SeedingResult seed() const { return seedProgramFolder(m_paths); }

    QTemporaryDir m_work;
    SeedingPaths m_paths;
};

TEST_F(ProgramFolderSeeding, AFirstStartGivesTheUserEveryFileWritableAndTheShellRunnable)
{
    const SeedingResult result = seed();
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    // All four shipped files count as copied on a first start, since there is neither a user file
    // nor a record yet.
    EXPECT_EQ(result.copied, 4);
    for (const char *name : {"pavlune.exe", "update.exe", "cef79/libcef.dll", "7za.dll"}) {
        EXPECT_EQ(readFile(user(name)), readFile(shipped(name))) << name;
        EXPECT_TRUE(QFileInfo(user(name)).permissions() & QFile::WriteOwner) << name;
    }
    EXPECT_TRUE(QFileInfo(user("pavlune.exe")).isExecutable());
    EXPECT_FALSE(QFileInfo(user("7za.dll")).isExecutable());
    // The record written after success is a byte copy of the shipped list; later seeds compare
    // against it.
    EXPECT_EQ(readFile(m_paths.record), readFile(m_paths.shippedList));

    // The next start of the same package copies nothing.
    writeFile(user("cef79/cache/entry"), "profile");
    // An extra file under cef79/cache is not in the list, so it neither counts nor blocks; the
    // count of 0 shows nothing already up to date was copied again.
    const SeedingResult again = seed();
    EXPECT_TRUE(again.ok);
    EXPECT_EQ(again.copied, 0);
}

TEST_F(ProgramFolderSeeding, AFirstStartKilledMidCopyLeavesNoHalfFileAndTheNextFinishes)
{
    // 96 MiB gives the parent time to catch the copy between its first and last byte.
    const QByteArray big(96 * 1024 * 1024, 'r');
    ship({{"pavlune.exe", "shell 1"}, {"cef79/libcef.dll", big}});
    bool killedMidCopy = false;
    // The race may be lost, with the child finishing or the file never seen half-written, so up to
    // five attempts are made. Each attempt starts without a user folder or record.
    for (int attempt = 0; attempt < 5 && !killedMidCopy; ++attempt) {
        QDir(m_paths.userFolder).removeRecursively();
        QFile::remove(m_paths.record);
        const pid_t child = fork();
        ASSERT_NE(child, -1);
        // _exit skips destructors and exit handlers in the child, so its copy of the fixture's
        // QTemporaryDir cannot remove the work folder the parent still uses.
        if (child == 0)
            _exit(seed().ok ? 0 : 1);
        // SIGKILL as soon as the big copy is under way, as a logout or a power cut would.
        const QString staged = user("cef79/libcef.dll.seeding");
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            const qint64 size = QFileInfo(staged).size();
            // A staged size strictly between zero and the full size means the copy is under way
            // and unfinished; only then is the child killed.
            if (size > 0 && size < big.size()) {
                killedMidCopy = kill(child, SIGKILL) == 0;
                break;
            }
            // If the child has already ended, the attempt stops polling; the waitpid below then
            // returns without blocking on a reaped child.
            if (waitpid(child, nullptr, WNOHANG) == child)
                break;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        int status = 0;
        waitpid(child, &status, 0);
        // Only a child that really ended by the signal counts as killed mid-copy.
        killedMidCopy = killedMidCopy && WIFSIGNALED(status);
    }
    ASSERT_TRUE(killedMidCopy) << "the copy was never caught half-way";
    // The half copy lives under the .seeding name, so the real name must not exist after the kill,
    // and no record may claim the folder is seeded.
    EXPECT_FALSE(QFileInfo::exists(user("cef79/libcef.dll"))) << "a half-copied file took the target's name";
    EXPECT_FALSE(QFileInfo::exists(m_paths.record));

    // The next seed has to finish the big copy from nothing and clear the leftover .seeding file.
    const SeedingResult result = seed();
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    EXPECT_EQ(readFile(user("cef79/libcef.dll")), big);
    EXPECT_EQ(readFile(user("pavlune.exe")), "shell 1");
    EXPECT_FALSE(QFileInfo::exists(user("cef79/libcef.dll.seeding")));
}

TEST_F(ProgramFolderSeeding, ANewPackageRefreshesItsFilesAndKeepsWhatTheUpdaterBrought)
{
    // User files for package 1 now exist and the record lists package 1's digests; the three
    // writes then stand in for the updater, the shell and the browser profile.
    ASSERT_TRUE(seed().ok);
    writeFile(user("update.exe"), "updater 2, from the updater");
    writeFile(user("remo.exe"), "fetched by the shell");
    writeFile(user("cef79/User Data/Cookies"), "the user's cookies");

    ship({{"pavlune.exe", "shell 3"},
          {"update.exe", "updater 3"},
          {"cef79/libcef.dll", "runtime 3"},
          {"7za.dll", "archive 1"},
          {"cef79/locales/zh-CN.pak", "new in 3"}});
    const SeedingResult result = seed();
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    // Counted as copied: pavlune.exe and libcef.dll, untouched since package 1, plus the new
    // zh-CN.pak. update.exe differs from both the record and package 3, so it is kept. 7za.dll is
    // the same in both packages, so it is neither copied nor kept.
    EXPECT_EQ(result.copied, 3);
    EXPECT_EQ(result.kept, 1);
    EXPECT_EQ(readFile(user("pavlune.exe")), "shell 3");
    EXPECT_EQ(readFile(user("cef79/libcef.dll")), "runtime 3");
    EXPECT_EQ(readFile(user("cef79/locales/zh-CN.pak")), "new in 3");
    EXPECT_EQ(readFile(user("update.exe")), "updater 2, from the updater");
    // remo.exe and the cookies are not in any list, so seeding never touches them.
    EXPECT_EQ(readFile(user("remo.exe")), "fetched by the shell");
    EXPECT_EQ(readFile(user("cef79/User Data/Cookies")), "the user's cookies");
    EXPECT_EQ(readFile(m_paths.record), readFile(m_paths.shippedList));
}

TEST_F(ProgramFolderSeeding, AMissingFileIsPutBackAndADamagedRecordCountsAsNone)
{
    ASSERT_TRUE(seed().ok);
    QFile::remove(user("cef79/libcef.dll"));
    writeFile(user("7za.dll"), "changed by the user");
    // A record that does not parse is treated as no record at all.
    writeFile(m_paths.record, "not a list\n");

    const SeedingResult result = seed();
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    EXPECT_EQ(readFile(user("cef79/libcef.dll")), "runtime 1");
    // With no usable record, a user file that differs from the package is kept; the missing
    // libcef.dll is still copied back.
    EXPECT_EQ(readFile(user("7za.dll")), "changed by the user");
    EXPECT_EQ(readFile(m_paths.record), readFile(m_paths.shippedList));
}

TEST_F(ProgramFolderSeeding, FailuresSayWhatAndWhereAndWriteNoRecord)
{
    // A damaged shipped list fails the seed, and the error names the list's path.
    writeFile(m_paths.shippedList, "damaged");
    SeedingResult result = seed();
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.error.contains(m_paths.shippedList)) << result.error.toStdString();

    ship({{"pavlune.exe", "shell 1"}});
    // A file where the user's folder should be: nothing can be written there.
    QDir(m_paths.userFolder).removeRecursively();
    // A plain file in place of the user folder makes every write fail; the error names that
    // folder.
    writeFile(m_paths.userFolder, "in the way");
    result = seed();
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.error.contains(m_paths.userFolder)) << result.error.toStdString();
    // Neither failure writes a record, so the next start seeds again.
    EXPECT_FALSE(QFileInfo::exists(m_paths.record));
}

} // namespace
