// When and how soon the page comes back after its renderer ended or its server was unreachable.
#include "pavlune/page/page_recovery_rules.h"

#include <gtest/gtest.h>

namespace
{

TEST(PageRecovery, OnlyAnAbnormalEndOfTheRendererBringsThePageBack)
{
    // A normal end of the renderer leaves the page as it is.
    EXPECT_FALSE(page_recovery::restartsAfter(TCefTerminationStatus::TS_NORMAL_TERMINATION));
    for (TCefTerminationStatus status :
         {TCefTerminationStatus::TS_ABNORMAL_TERMINATION, TCefTerminationStatus::TS_PROCESS_WAS_KILLED,
          TCefTerminationStatus::TS_PROCESS_CRASHED})
        EXPECT_TRUE(page_recovery::restartsAfter(status));
}

TEST(PageRecovery, PausesGrowWhileTheRendererKeepsDyingAndStartOverOnceItLived)
{
    // Deaths in a row, each before the page loaded for a minute: 1 s, 2 s, 4 s ... up to 30 s.
    int run = 0;
    QList<int> pauses;
    for (int death = 0; death < 8; ++death) {
        // The first death passes -1, meaning the page never loaded, and each later death comes
        // 5000 ms after loading. That is too short to end the run, so the run counts up from 1 to
        // 8.
        run = page_recovery::deathInRun(run, death == 0 ? -1 : 5000);
        pauses << page_recovery::restartDelayMs(run);
    }
    // The pause doubles from 1000 ms with each death in the run and is capped at 30000. At the
    // sixth death 32000 would be due, so 30000 is used instead.
    EXPECT_EQ(pauses, (QList<int>{1000, 2000, 4000, 8000, 16000, 30000, 30000, 30000}));
    // -1 means the page never loaded, so the run still grows by one.
    EXPECT_EQ(page_recovery::deathInRun(run, -1), run + 1) << "a page that never loaded again is still dying";
    // A page that lived for deathRunResetMs ends the run, so the next death starts a new run at 1.
    EXPECT_EQ(page_recovery::deathInRun(run, page_recovery::deathRunResetMs), 1);
    // Even a run of a million deaths gives the cap, not an overflowed doubling.
    EXPECT_EQ(page_recovery::restartDelayMs(1000000), 30000) << "no overflow";
}

TEST(PageRecovery, RetriesOfAnUnreachableServerComeAtGrowingIntervals)
{
    QList<int> intervals;
    // Attempt 1 waits 2000 ms and each later attempt doubles, up to a cap of 10000. The fourth
    // attempt would be 16000, so it is cut to 10000.
    for (int attempt = 1; attempt <= 5; ++attempt)
        intervals << page_recovery::retryDelayMs(attempt);
    EXPECT_EQ(intervals, (QList<int>{2000, 4000, 8000, 10000, 10000}));
}

// No error means the load succeeded. PrintTo lets gtest name each parameter by its case name
// instead of its bytes.
struct LoadCase {
    const char *name;
    std::optional<TCefLoadError> error;
    page_recovery::LoadOutcome outcome;
    friend void PrintTo(const LoadCase &c, std::ostream *os) { *os << c.name; }
};

class LoadOutcomes : public ::testing::TestWithParam<LoadCase>
{
};

TEST_P(LoadOutcomes, OnlyFailuresOfTheNetworkAreWaitedOut)
{
    EXPECT_EQ(page_recovery::loadOutcome(GetParam().error), GetParam().outcome);
}

using page_recovery::LoadOutcome;
// Only connection, name lookup, timeout, network change, 502/503/504 and empty-response errors
// count as network failures. An invalid response, a 404, a 500, a bad certificate and a load
// blocked by the client count as other failures. A load replaced by a newer one counts as aborted.
INSTANTIATE_TEST_SUITE_P(
    Table, LoadOutcomes,
    ::testing::Values(
        LoadCase{"loaded", std::nullopt, LoadOutcome::Loaded},
        LoadCase{"connection refused", TCefLoadError{TCefLoadErrorDomain::Connection, -102},
                 LoadOutcome::NetworkFailure},
        LoadCase{"connection reset", TCefLoadError{TCefLoadErrorDomain::Connection, -101},
                 LoadOutcome::NetworkFailure},
        LoadCase{"no internet", TCefLoadError{TCefLoadErrorDomain::Connection, -106},
                 LoadOutcome::NetworkFailure},
        LoadCase{"name not resolved", TCefLoadError{TCefLoadErrorDomain::Dns, -105},
                 LoadOutcome::NetworkFailure},
        LoadCase{"timed out", TCefLoadError{TCefLoadErrorDomain::Internal, -7}, LoadOutcome::NetworkFailure},
        LoadCase{"network changed", TCefLoadError{TCefLoadErrorDomain::Internal, -21},
                 LoadOutcome::NetworkFailure},
        LoadCase{"bad gateway", TCefLoadError{TCefLoadErrorDomain::HttpStatus, 502},
                 LoadOutcome::NetworkFailure},
        LoadCase{"service unavailable", TCefLoadError{TCefLoadErrorDomain::HttpStatus, 503},
                 LoadOutcome::NetworkFailure},
        LoadCase{"gateway timeout", TCefLoadError{TCefLoadErrorDomain::HttpStatus, 504},
                 LoadOutcome::NetworkFailure},
        LoadCase{"empty response", TCefLoadError{TCefLoadErrorDomain::Http, -324},
                 LoadOutcome::NetworkFailure},
        LoadCase{"invalid response", TCefLoadError{TCefLoadErrorDomain::Http, -320},
                 LoadOutcome::OtherFailure},
        LoadCase{"aborted by a newer load", TCefLoadError{TCefLoadErrorDomain::Internal, -3},
                 LoadOutcome::Aborted},
        LoadCase{"not found", TCefLoadError{TCefLoadErrorDomain::HttpStatus, 404}, LoadOutcome::OtherFailure},
        LoadCase{"server error", TCefLoadError{TCefLoadErrorDomain::HttpStatus, 500},
                 LoadOutcome::OtherFailure},
        LoadCase{"bad certificate", TCefLoadError{TCefLoadErrorDomain::Certificate, -202},
                 LoadOutcome::OtherFailure},
        LoadCase{"blocked by the client", TCefLoadError{TCefLoadErrorDomain::Internal, -20},
                 LoadOutcome::OtherFailure}));

} // namespace
