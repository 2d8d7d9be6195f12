/*
 * Checks seven_za::expansionProblem, which returns an empty string for an expansion it allows and
 * otherwise a message; each case gives the archive size, the expanded total and the free space,
 * with a fragment of the expected message.
 */
#include "runtime/7za/expansion_limit.h"

#include <gtest/gtest.h>

namespace
{

constexpr std::uint64_t mib = 1024 * 1024;

TEST(ExpansionLimit, RefusesWhatWouldFillTheDiskOrExpandsBeyondSense)
{
    using seven_za::expansionProblem;
    struct Case {
        const char *label;
        std::uint64_t archive;
        std::uint64_t total;
        std::uint64_t available;
        const char *problem; // a part of the text, or empty when allowed
    };
    // The cases fit a limit of the larger of 100 times the archive and 64 MB: 150000 bytes gets 64
    // MB, so 1035 MiB is refused; 60 MiB into 250 MiB with 314 MiB free passes, and one byte more
    // fails, so 64 MiB must stay free.
    const Case cases[] = {
        {"runtime", 60 * mib, 250 * mib, 10000 * mib, ""},
        {"tiny archive within the floor", 10000, 64 * mib, 10000 * mib, ""},
        {"ratio of exactly 100", 2 * mib, 200 * mib, 10000 * mib, ""},
        {"ratio just above 100", 2 * mib, 200 * mib + 1, 10000 * mib, "expands to more than 200 MB"},
        {"1:6900", 150000, 1035 * mib, 10000 * mib, "expands to more than 64 MB"},
        {"fits with the reserve left", 60 * mib, 250 * mib, 314 * mib, ""},
        {"would eat into the reserve", 60 * mib, 250 * mib + 1, 314 * mib, "Not enough free disk space"},
        {"a full disk", 60 * mib, 1, 0, "0 MB are free"},
        {"a huge claimed archive", ~std::uint64_t{0} / 2, ~std::uint64_t{0} / 4, 10000 * mib,
         "Not enough free disk space"},
    };
    for (const Case &c : cases) {
        const std::string problem = expansionProblem("cef79.7z", c.archive, c.total, c.available);
        if (*c.problem == '\0')
            EXPECT_EQ(problem, "") << c.label;
        else
            EXPECT_NE(problem.find(c.problem), std::string::npos) << c.label << ": " << problem;
    }
}

} // namespace
