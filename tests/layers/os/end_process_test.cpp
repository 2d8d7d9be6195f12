#include "layers/os/process_control.h"
#include "process_test_support.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

namespace
{

// Names carry this test's process id, so that no other program on the machine is touched.
QString unique(const char *pattern)
{
    const QString text = QString::fromUtf8(pattern);
    return text.contains("%1") ? text.arg(getpid()) : text;
}

struct EndCase {
    const char *label;
    const char *fileName;     // the copy of sleep on disk
    const char *startedUnder; // argv[0] when it differs from the path, or nullptr
    const char *askedFor;     // the name given to endProcess
    bool ends;
};

void PrintTo(const EndCase &endCase, std::ostream *out)
{
    *out << endCase.label;
}

class EndProcessTest : public ::testing::TestWithParam<EndCase>
{
protected:
    void SetUp() override { ASSERT_TRUE(m_folder.isValid()); }

    void TearDown() override
    {
        for (QProcess *process : m_started) {
            process->kill();
            process->waitForFinished(60000);
            delete process;
        }
    }

    // A copy of sleep under that file name, optionally started under another argv[0].
    QProcess *startSleeper(const QString &fileName, const char *startedUnder)
    {
        const QString copy = m_folder.filePath(fileName);
        if (!QFile::exists(copy) && !QFile::copy("/bin/sleep", copy))
            return nullptr;
        auto *process = new QProcess;
        m_started << process;
        if (startedUnder)
            process->start("/bin/bash", {"-c", "exec -a \"$0\" \"$1\" 600", unique(startedUnder), copy});
        else
            process->start(copy, {"600"});
        if (!process->waitForStarted(60000))
            return nullptr;
        // bash has replaced itself by sleep once /proc shows the copy as the executable.
        for (int tries = 0;
             tries < 1200 && QFile::symLinkTarget(QString("/proc/%1/exe").arg(process->processId())) != copy;
             ++tries)
            process->waitForFinished(50);
        return process;
    }

    QTemporaryDir m_folder;
    QList<QProcess *> m_started;
};

TEST_P(EndProcessTest, EndsExactlyTheProcessesOfThatName)
{
    const EndCase &endCase = GetParam();
    QProcess *target = startSleeper(unique(endCase.fileName), endCase.startedUnder);
    ASSERT_NE(target, nullptr) << "could not start a copy of /bin/sleep";
    QProcess *bystander = startSleeper(unique("bystander-%1.exe"), nullptr);
    ASSERT_NE(bystander, nullptr) << "could not start a copy of /bin/sleep";

    os::endProcess(unique(endCase.askedFor));

    if (endCase.ends) {
        ASSERT_TRUE(target->waitForFinished(60000)) << "the process was not ended";
        EXPECT_EQ(target->exitStatus(), QProcess::CrashExit);
    } else {
        EXPECT_FALSE(target->waitForFinished(500)) << "the process was ended";
    }
    EXPECT_EQ(bystander->state(), QProcess::Running);
    EXPECT_FALSE(bystander->waitForFinished(100));
}

INSTANTIATE_TEST_SUITE_P(
    Names, EndProcessTest,
    ::testing::Values(
        EndCase{"executable file name in another letter case", "Update-%1.EXE", nullptr, "update-%1.exe",
                true},
        EndCase{"file name longer than the kernel's short name", "pavlune-%1-with-a-long-name.exe", nullptr,
                "PAVLUNE-%1-WITH-A-LONG-NAME.EXE", true},
        EndCase{"name it was started under", "sleeper-%1", "PAVLUNE-%1.exe", "pavlune-%1.exe", true},
        EndCase{"different name", "other-%1.exe", nullptr, "update-%1.exe", false},
        EndCase{"only a to z fold", "ÜPDATE-%1.exe", nullptr, "üpdate-%1.exe", false},
        EndCase{"start of a cut short name", "truncatedname-x-%1.exe", nullptr, "truncatedname-x", false},
        EndCase{"part of the name", "pavlune-%1.exe", nullptr, "pavlune-%1", false},
        EndCase{"empty name", "sleeper-%1", "", "", false}));

TEST(EndProcessSelfTest, NeverEndsTheCallingProcess)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString name = unique("Self-%1.exe");
    ASSERT_TRUE(QFile::copy(END_SELF_PROBE, folder.filePath(name)))
        << "the end_self_probe program is missing";
    ASSERT_TRUE(QFile::copy("/bin/sleep", folder.filePath(name.toUpper())));
    QProcess twin;
    twin.start(folder.filePath(name.toUpper()), {"600"});
    ASSERT_TRUE(twin.waitForStarted(60000));

    QProcess probe;
    probe.start(folder.filePath(name), {name.toLower()});
    ASSERT_TRUE(probe.waitForFinished(60000));

    EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(probe.readAllStandardOutput(), "alive\n");
    EXPECT_TRUE(twin.waitForFinished(60000)) << "the other process of that name was not ended";
}

} // namespace
