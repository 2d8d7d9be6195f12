/*
 * Tests os::startProgram, which runs a program by its full path with a list of arguments in a
 * given working folder and reports whether it could start. A script records its working folder and
 * arguments in a marker file, which is renamed into place so that waitForFile sees it whole.
 */
#include "layers/os/process_control.h"
#include "process_test_support.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace
{

TEST(StartProgramTest, StartsByFullPathInTheWorkingFolderWithoutAShell)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    ASSERT_TRUE(QDir(folder.path()).mkpath("work dir"));
    const QString program = folder.filePath("marker writer.sh");
    // Prints $PWD and each argument, each followed by '|', into marker.tmp in the working folder;
    // the rename makes marker appear complete.
    ASSERT_TRUE(writeScript(program, R"(printf '%s|' "$PWD" "$@" > marker.tmp; mv marker.tmp marker)"));

    // Shell syntax in an argument stays one plain argument.
    ASSERT_TRUE(os::startProgram(program, {"a b", "$(touch injected)", ";"}, folder.filePath("work dir")));

    // The marker lies in "work dir", so the program ran there, and the exact text shows each
    // argument arrived unchanged and unsplit.
    EXPECT_EQ(QString::fromUtf8(waitForFile(folder.filePath("work dir/marker"))),
              folder.filePath("work dir") + "|a b|$(touch injected)|;|");
    // A shell reading "$(touch injected)" would have made this file in the working folder.
    EXPECT_FALSE(QFile::exists(folder.filePath("work dir/injected")));
}

TEST(StartProgramTest, MissingProgramIsReportedAsFalse)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // Called with the default arguments and folder; a program that does not exist gives false and
    // no exception.
    EXPECT_FALSE(os::startProgram(folder.filePath("missing.exe")));
}

} // namespace
