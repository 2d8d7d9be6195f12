#include "launcher/keeper_rules.h"

#include <csignal>
#include <cstring>

namespace keeper_rules
{

Verdict judge(const RunEnd &end)
{
    switch (end.ending) {
    case Ending::Exited:
        // The close box, "退出软件", the hand-off to the updater, the bootstrap's restart and a
        // second start all end the shell through exit.
        return {false, QStringLiteral("the shell ended with status %1").arg(end.code)};
    case Ending::Watchdog:
        return {true, QStringLiteral("the shell's window thread did not answer for %1 s")
                          .arg(watchdogInterval.count())};
    case Ending::Signal:
        break;
    }
    const QString name = QString::fromLocal8Bit(strsignal(end.code));
    // What the session sends at logout and a user sends on purpose; systemd counts them clean too.
    if (end.code == SIGTERM || end.code == SIGINT || end.code == SIGHUP || end.code == SIGPIPE)
        return {false, QStringLiteral("the shell was asked to end (signal %1, %2)").arg(end.code).arg(name)};
    if (end.updaterRunning)
        return {false, QStringLiteral("the updater ended the shell (signal %1); it starts the shell itself")
                           .arg(end.code)};
    return {true, QStringLiteral("the shell was killed by signal %1 (%2)").arg(end.code).arg(name)};
}

int deathsInARow(int before, std::chrono::milliseconds ranFor)
{
    return ranFor >= wellAfter ? 1 : before + 1;
}

std::chrono::milliseconds pauseAfter(int deathsInARow)
{
    std::chrono::milliseconds pause = firstPause;
    for (int i = 1; i < deathsInARow && pause < longestPause; ++i)
        pause *= 2;
    return std::min(pause, longestPause);
}

} // namespace keeper_rules
