/*
 * Tests os::runHidden and the RunHidden routine, which start a command line given as one text in
 * the background. Shell scripts written into a temporary folder record what they got (arguments,
 * the targets of their three standard streams, parent and session) in report files, and the tests
 * wait for those files. After every test the fixture checks that no started program is left as a
 * zombie child. Programs that fail to start raise nothing, while failing to open the null device
 * is thrown as std::runtime_error.
 */
#include "layers/os/process_control.h"
#include "layers/os/run_hidden.h"
#include "process_test_support.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <stdexcept>
#include <sys/resource.h>
#include <unistd.h>

namespace
{

// Gives each test a fresh temporary folder holding "dir with blanks", so that paths with spaces
// exercise the quoting of the command line.
class RunHiddenTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        ASSERT_TRUE(QDir(m_folder.path()).mkpath("dir with blanks"));
    }

    void TearDown() override
    {
        EXPECT_EQ(zombieChildren(), QStringList()) << "a started program was left as a zombie";
    }

    QString path(const QString &name) const { return m_folder.filePath(name); }

    QTemporaryDir m_folder;
};

// Wraps a path in double quotes so that its blanks stay inside one argument; quotes inside the
// path are passed on as they are.
QString quoted(const QString &path)
{
    return '"' + path + '"';
}

TEST_F(RunHiddenTest, StartsTheProgramDetachedWithArgumentsAndNullStreams)
{
    const QString probe = path("dir with blanks/probe tool.sh");
    // The stream targets are read first: inside the braces standard output is the report.
    // A megabyte to standard output would end the script early if it were a closed pipe.
    ASSERT_TRUE(writeScript(probe, R"(out="$1"; shift
in=$(readlink /proc/$$/fd/0); o=$(readlink /proc/$$/fd/1); e=$(readlink /proc/$$/fd/2)
session=$(sed 's/.*) //' /proc/$$/stat | cut -d' ' -f4)
{
  for a in "$@"; do printf 'arg=%s\n' "$a"; done
  printf 'streams=%s %s %s\n' "$in" "$o" "$e"
  printf 'parent=%s\nsession=%s\n' "$PPID" "$session"
} > "$out.tmp"
head -c 1000000 /dev/zero
echo "on standard error" >&2
echo done >> "$out.tmp"
mv "$out.tmp" "$out"
)"));

    // The report must show how the line is split: "two  words" keeps both blanks, say\"hi gives
    // say"hi, and "" gives one empty argument, which makes the four arg lines checked below.
    os::runHidden(quoted(probe) + ' ' + quoted(path("report")) + R"( plain "two  words" say\"hi "")");

    const QString report = QString::fromUtf8(waitForFile(path("report")));
    ASSERT_FALSE(report.isEmpty()) << "the probe never wrote its report";
    const QStringList lines = report.split('\n', Qt::SkipEmptyParts);
    // Four arguments, the streams line, parent, session and the final done, which the script
    // appends only after the megabyte and the error line were written.
    ASSERT_EQ(lines.size(), 8) << report.toStdString();
    EXPECT_EQ(lines.mid(0, 4), QStringList({"arg=plain", "arg=two  words", "arg=say\"hi", "arg="}));
    EXPECT_EQ(lines[4], "streams=/dev/null /dev/null /dev/null");
    // A parent and a session other than the test's own show that the program was detached from
    // this process and its session.
    EXPECT_NE(lines[5], "parent=" + QString::number(getpid()));
    EXPECT_NE(lines[6], "session=" + QString::number(getsid(0)));
    EXPECT_EQ(lines[7], "done");
}

TEST_F(RunHiddenTest, ReturnsBeforeTheProgramEnds)
{
    const QString probe = path("dir with blanks/waiter.sh");
    // The waiter looks for "<report>.go" every 0.1 s and gives up after 6000 tries, about ten
    // minutes; only then does it write its report, so the report cannot exist before the test
    // creates the .go file.
    ASSERT_TRUE(writeScript(probe, R"(i=0
while [ ! -e "$1.go" ] && [ $i -lt 6000 ]; do sleep 0.1; i=$((i+1)); done
echo ended > "$1"
)"));

    os::runHidden(quoted(probe) + ' ' + quoted(path("ended")));

    // Checked right after runHidden returned: had runHidden waited for the program, it would only
    // have come back once the waiter had written this file.
    EXPECT_FALSE(QFile::exists(path("ended")));
    QFile go(path("ended.go"));
    ASSERT_TRUE(go.open(QIODevice::WriteOnly));
    go.close();
    EXPECT_EQ(waitForFile(path("ended")), "ended\n");
}

TEST_F(RunHiddenTest, HelperRoutineStartsTheQuotedProgram)
{
    const QString tool = path("dir with blanks/remo.exe");
    ASSERT_TRUE(writeScript(tool, "echo started > \"$(dirname \"$0\")/started\"\n"));

    // A missing program must not make the routine throw; the second call shows the routine still
    // starts a program whose path holds blanks.
    EXPECT_NO_THROW(RunHidden(quoted(path("dir with blanks/missing.exe"))));
    RunHidden(quoted(tool));

    EXPECT_EQ(waitForFile(path("dir with blanks/started")), "started\n");
}

TEST_F(RunHiddenTest, FindsAProgramByNameOnThePath)
{
    // "sh" is no path, so it has to be found through PATH; the single quotes inside the
    // double-quoted argument reach sh as part of its script.
    os::runHidden("sh -c \"echo found > '" + path("dir with blanks/marker") + "'\"");

    EXPECT_EQ(waitForFile(path("dir with blanks/marker")), "found\n");
}

TEST_F(RunHiddenTest, ProgramsThatCannotStartAreNotReported)
{
    ASSERT_TRUE(writeScript(path("plain.txt"), "text"));
    QFile(path("plain.txt")).setPermissions(QFileDevice::ReadOwner);
    QFile garbage(path("garbage.exe"));
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    garbage.write("MZ\x90\0\3\0\0\0", 8);
    garbage.close();
    garbage.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);

    // None of these can start anything: empty, only blanks, an empty quoted name, a missing
    // folder, a Windows-style path, an unknown name, a text file without execute permission, a
    // folder, and an executable file whose eight bytes are no runnable program. None of them may
    // throw.
    for (const QString &commandLine :
         {QString(), QStringLiteral("   "), QStringLiteral("\"\""), quoted(path("no such dir/remo.exe")),
          QStringLiteral("\"C:\\Program Files (x86)\\ToDesk\\ToDesk.exe\""),
          QStringLiteral("no-such-program-4711 x"), quoted(path("plain.txt")),
          quoted(path("dir with blanks")), quoted(path("garbage.exe"))})
        EXPECT_NO_THROW(os::runHidden(commandLine)) << commandLine.toStdString();
}

// Lowers the limit of open files so that no further file can be opened, for one scope.
class NoMoreFiles
{
public:
    // dup(0) returns the lowest free descriptor number. Closing it again and setting the soft
    // limit to that number leaves no free number below the limit. For example, with 0 to 5 open,
    // dup gives 6, and a limit of 6 allows only 0 to 5.
    NoMoreFiles()
    {
        getrlimit(RLIMIT_NOFILE, &m_saved);
        const int lowestFree = dup(0);
        close(lowestFree);
        rlimit lowered = m_saved;
        lowered.rlim_cur = rlim_t(lowestFree);
        setrlimit(RLIMIT_NOFILE, &lowered);
    }
    // Puts back the saved limits, so files can be opened again after the scope.
    ~NoMoreFiles() { setrlimit(RLIMIT_NOFILE, &m_saved); }

private:
    rlimit m_saved{};
};

TEST_F(RunHiddenTest, NoNullDeviceForTheStreamsIsReportedWithTheSystemMessage)
{
    std::string message;
    {
        // The limit holds only in this block, so the comparison below and the fixture's TearDown,
        // which opens files in /proc, run under the old limit.
        NoMoreFiles limit;
        try {
            os::runHidden(quoted(path("never.sh")));
        } catch (const std::runtime_error &error) {
            message = error.what();
        }
    }
    // runHidden has to throw with exactly the system's text for too many open files, because it
    // cannot open the null device for the streams.
    EXPECT_EQ(message, std::strerror(EMFILE));
}

} // namespace
