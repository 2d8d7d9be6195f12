/*
 * Tests the keeper's rules as plain functions with no process behind them. judge turns how a run
 * ended into a Verdict: whether to restart, and a cause text. pauseAfter gives the wait before the
 * next start from the number of deaths in a row. deathsInARow keeps or restarts that count from
 * how long the last run lasted. The expected verdicts: exits of any status and the end signals
 * TERM, INT and HUP are not restarted, and neither is a SIGKILL with the third field set. Crashes
 * and watchdog endings are restarted, even with that field set.
 */
#include "launcher/keeper_rules.h"

#include <csignal>
#include <gtest/gtest.h>

using namespace keeper_rules;
using namespace std::chrono_literals;

namespace
{

// label names the instantiated test; causeHolds is a fragment the verdict's cause must contain, so
// only that part of the wording is pinned.
struct JudgeCase {
    const char *label;
    RunEnd end;
    bool restart;
    const char *causeHolds;
};

class KeeperJudge : public ::testing::TestWithParam<JudgeCase>
{
};

TEST_P(KeeperJudge, RestartsOnlyWhatEndedAbnormally)
{
    const JudgeCase &c = GetParam();
    const Verdict verdict = judge(c.end);
    EXPECT_EQ(verdict.restart, c.restart);
    // The cause is streamed on failure so a mismatch shows the whole text, not just false.
    EXPECT_TRUE(verdict.cause.contains(QString::fromUtf8(c.causeHolds))) << verdict.cause.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Ends, KeeperJudge,
    ::testing::Values(JudgeCase{"CloseBoxOrExit", {Ending::Exited, 0, false}, false, "status 0"},
                      JudgeCase{"RootRefused", {Ending::Exited, 1, false}, false, "status 1"},
                      JudgeCase{"Sigkill", {Ending::Signal, SIGKILL, false}, true, "signal 9"},
                      JudgeCase{"Segfault", {Ending::Signal, SIGSEGV, false}, true, "signal 11"},
                      JudgeCase{"Abort", {Ending::Signal, SIGABRT, false}, true, "signal 6"},
                      JudgeCase{"Logout", {Ending::Signal, SIGTERM, false}, false, "asked to end"},
                      JudgeCase{"Interrupt", {Ending::Signal, SIGINT, false}, false, "asked to end"},
                      JudgeCase{"HangUp", {Ending::Signal, SIGHUP, false}, false, "asked to end"},
                      JudgeCase{"UpdaterEndsIt", {Ending::Signal, SIGKILL, true}, false, "updater"},
                      JudgeCase{"Hung", {Ending::Watchdog, 0, false}, true, "did not answer for 30 s"},
                      JudgeCase{"HungWhileUpdating", {Ending::Watchdog, 0, true}, true, "did not answer"}),
    [](const auto &info) { return std::string(info.param.label); });

TEST(KeeperPause, GrowsWhileTheShellKeepsDyingAndStartsOverAfterAGoodRun)
{
    // The pause doubles from one second, 2^(deaths-1) s, until 300 s caps it: 9 deaths give 256 s,
    // and 10 would give 512 s but get 300 s.
    const struct {
        int deaths;
        std::chrono::milliseconds pause;
    } pauses[] = {{1, 1s}, {2, 2s}, {3, 4s}, {4, 8s}, {5, 16s}, {9, 256s}, {10, 300s}, {40, 300s}};
    for (const auto &p : pauses)
        EXPECT_EQ(pauseAfter(p.deaths), p.pause) << p.deaths << " deaths in a row";
    // The first death comes back well within the 10 s a till may be without its shell.
    EXPECT_LE(pauseAfter(1), 10s);

    // The arguments are the count so far and how long the last run lasted. A run under 300 s adds
    // one (3 and 299 s give 4); one of 300 s or more starts over at 1. The boundary is checked on
    // both sides.
    EXPECT_EQ(deathsInARow(0, 1s), 1);
    EXPECT_EQ(deathsInARow(3, 299s), 4);
    EXPECT_EQ(deathsInARow(3, 300s), 1) << "five minutes of running start a new count";
    EXPECT_EQ(deathsInARow(7, 2h), 1);
}

} // namespace
