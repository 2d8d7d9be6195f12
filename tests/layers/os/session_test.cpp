// The user's session as the shell meets it: the lock that keeps one shell per session, which a
// killed holder leaves free, and the autostart entry, as the desktop's own validator reads it.
#include "layers/os/desktop_entry.h"
#include "layers/os/session_autostart.h"
#include "layers/os/session_lock.h"
#include "support/scoped_env.h"
#include "support/wait_until.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace
{

// A process of its own that takes the lock and then waits to be killed; its pid once it holds it.
pid_t holderOf(const QString &name)
{
    // The child reports over this pipe whether it took the lock, so the parent knows the outcome
    // before it tries a second holder.
    int ready[2];
    if (::pipe(ready) != 0)
        return -1;
    const pid_t child = ::fork();
    // In the child: take the lock, answer 'y' or 'n', and hold it until killed; exit code 2 if the
    // answer cannot be written.
    if (child == 0) {
        ::close(ready[0]);
        const auto lock = os::SessionLock::tryTake(name);
        const char answer = lock ? 'y' : 'n';
        if (::write(ready[1], &answer, 1) != 1)
            ::_exit(2);
        // pause() sits in a loop because it returns after any handled signal; the child ends only
        // through a signal that kills it.
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    char answer = 0;
    // A read that fails or brings no byte, for example because the child died first, counts as no
    // lock.
    const bool held = ::read(ready[0], &answer, 1) == 1 && answer == 'y';
    ::close(ready[0]);
    return held ? child : -1;
}

TEST(SessionLock, OneHolderAtATimeAndAKilledHolderLeavesItFree)
{
    QTemporaryDir runtime;
    // The checks below find the lock's file and channel in XDG_RUNTIME_DIR, so a temporary folder
    // there keeps the test out of the real session.
    ScopedEnv session("XDG_RUNTIME_DIR", runtime.path().toUtf8());
    const pid_t holder = holderOf(QStringLiteral("till-test"));
    ASSERT_GT(holder, 0) << "the first process did not get the lock";
    // Locks are per name: the held name is refused, while another name in the same folder is
    // granted.
    EXPECT_EQ(os::SessionLock::tryTake(QStringLiteral("till-test")), nullptr) << "a second holder got it";
    EXPECT_NE(os::SessionLock::tryTake(QStringLiteral("another-name")), nullptr);

    ::kill(holder, SIGKILL);
    // waitpid reaps the killed child, so it has surely ended and left no zombie before the lock is
    // tried again.
    int status = 0;
    ::waitpid(holder, &status, 0);
    EXPECT_TRUE(QFile::exists(runtime.filePath(QStringLiteral("till-test.lock"))))
        << "the lock's file stays, and must not keep the next start out";
    // This lock is held until the test ends and lock goes out of scope.
    const auto lock = os::SessionLock::tryTake(QStringLiteral("till-test"));
    EXPECT_NE(lock, nullptr) << "the killed holder's lock was not let go";
    // The channel is a socket file beside the lock file: "till-test" gives
    // "<runtime>/till-test.socket".
    EXPECT_EQ(os::SessionLock::channelName(QStringLiteral("till-test")),
              runtime.filePath(QStringLiteral("till-test.socket")));
}

TEST(SessionLock, ProgramsTheHolderStartsDoNotCarryTheLockOn)
{
    QTemporaryDir runtime;
    ScopedEnv session("XDG_RUNTIME_DIR", runtime.path().toUtf8());
    auto lock = os::SessionLock::tryTake(QStringLiteral("till-test"));
    ASSERT_NE(lock, nullptr);
    // A program started by the holder (the shell's restart, the updater) outlives it.
    QProcess started;
    // sleep 30 outlives the release below by far, so had it inherited the lock, the next tryTake
    // would fail.
    started.start(QStringLiteral("sleep"), {QStringLiteral("30")});
    ASSERT_TRUE(started.waitForStarted());
    // Releases the lock while the started program is still running.
    lock.reset();
    EXPECT_NE(os::SessionLock::tryTake(QStringLiteral("till-test")), nullptr)
        << "a program the holder started keeps the lock";
    // Kills and reaps sleep so that it does not outlast the test.
    started.kill();
    started.waitForFinished();
}

// One autostart row: label names the test, command holds the program and its arguments, and exec
// is the expected Exec text.
struct AutostartCase {
    const char *label;
    QStringList command;
    QString exec; // the Exec line as the entry must hold it
};

class AutostartEntry : public ::testing::TestWithParam<AutostartCase>
{
};

TEST_P(AutostartEntry, AppearsAndGoesWithTheSettingAndTheDesktopsValidatorAcceptsIt)
{
    const AutostartCase &c = GetParam();
    QTemporaryDir config;
    ScopedEnv configHome("XDG_CONFIG_HOME", config.path().toUtf8());
    // Holds the id that names the .desktop file, the display name, a comment and the command.
    const os::session_autostart::Entry entry{QStringLiteral("com.quorvel.Quorvel"), QStringLiteral("Quorvel"),
                                             QStringLiteral("Started with the session"), c.command};
    const QString path = config.filePath(QStringLiteral("autostart/com.quorvel.Quorvel.desktop"));
    // The file lies at $XDG_CONFIG_HOME/autostart/<id>.desktop.
    EXPECT_EQ(os::session_autostart::location(entry), path);

    ASSERT_TRUE(os::session_autostart::match(entry, true));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << "no entry in the autostart folder";
    const QString text = QString::fromUtf8(file.readAll());
    // The line ends on both sides make sure a whole line is compared, not part of a longer Exec
    // value.
    EXPECT_TRUE(text.contains(QStringLiteral("\nExec=") + c.exec + QLatin1Char('\n'))) << text.toStdString();
    QProcess validate;
    validate.start(QStringLiteral("desktop-file-validate"), {path});
    // desktop-file-validate must be installed; 30 s covers a slow machine, and a timeout fails the
    // test with the package's name.
    ASSERT_TRUE(validate.waitForFinished(30000)) << "desktop-file-validate (package desktop-file-utils)";
    EXPECT_EQ(validate.exitCode(), 0) << validate.readAll().toStdString() << text.toStdString();
    // Warnings fail the test as well: the validator must print nothing.
    EXPECT_TRUE(validate.readAll().trimmed().isEmpty()) << "the validator has remarks";

    // Switching on twice must succeed and keep the file; switching off removes it.
    ASSERT_TRUE(os::session_autostart::match(entry, true)) << "a second start with the setting on";
    EXPECT_TRUE(QFile::exists(path));
    ASSERT_TRUE(os::session_autostart::match(entry, false));
    EXPECT_FALSE(QFile::exists(path)) << "the entry stays with the setting off";
    EXPECT_TRUE(os::session_autostart::match(entry, false)) << "nothing to remove is no failure";
}

// Exec quoting follows the desktop entry format. A path with a blank goes in double quotes, and
// '%' is doubled because a single '%' starts a field code. A '$' inside the quotes gets a
// backslash, and that backslash is itself written doubled because string values undo one level of
// backslash escaping. So /srv/100%/$shop/... is stored as "/srv/100%%/\\$shop/...".
INSTANTIATE_TEST_SUITE_P(
    Commands, AutostartEntry,
    ::testing::Values(
        AutostartCase{"launcher", {QStringLiteral("/usr/bin/quorvel")}, QStringLiteral("/usr/bin/quorvel")},
        AutostartCase{"folder with a blank",
                      {QStringLiteral("/home/till/my shop/pavlune.exe")},
                      QStringLiteral("\"/home/till/my shop/pavlune.exe\"")},
        AutostartCase{"percent and dollar",
                      {QStringLiteral("/srv/100%/$shop/pavlune.exe")},
                      QStringLiteral("\"/srv/100%%/\\\\$shop/pavlune.exe\"")}),
    [](const auto &info) {
        // googletest allows only letters, digits and '_' in a test name, so "percent and dollar"
        // becomes "percent_and_dollar".
        std::string name = info.param.label;
        for (char &c : name)
            if (!std::isalnum(static_cast<unsigned char>(c)))
                c = '_';
        return name;
    });

} // namespace
