/*
 * Checks the zstd window-size rules against tables: the window a given size needs, patch windows
 * that cover the larger of the two files, copy windows with a cap, and the largest window the
 * decoder accepts.
 */
#include "layers/zstd/zstd_rules.h"

#include <gtest/gtest.h>

TEST(ZstdRules, WindowsSpanWhatTheyMustAndNoMore)
{
    struct Case {
        qint64 bytes;
        int windowLog;
    };
    // The log is the highest set bit plus one, at least 10 and at most 31. For example, 1023 gives
    // 10, 1024 gives 11, and 887528 lies between 2^19 and 2^20, giving 20. Any size from 2^30 up
    // gives 31.
    const Case cases[] = {
        {0, 10},         {1, 10},
        {1023, 10},      {1024, 11},
        {887528, 20},    {1048575, 20},
        {1048576, 21},   {100 * 1024 * 1024, 27},
        {1LL << 30, 31}, {(1LL << 31) - 1, 31},
        {1LL << 40, 31},
    };
    for (const Case &c : cases)
        EXPECT_EQ(zstd_rules::windowLogFor(c.bytes), c.windowLog) << c.bytes;
}

TEST(ZstdRules, PatchesSpanBothFilesCopiesStopAtLongModesWindow)
{
    struct Case {
        qint64 oldSize, newSize;
        int patch;
    };
    // zstd --patch-from: the highest bit of the larger file, plus one.
    const Case patches[] = {{887528, 891000, 20}, {100, 5000000, 23}, {5000000, 100, 23}, {0, 0, 10}};
    for (const Case &c : patches) {
        EXPECT_EQ(zstd_rules::patchWindowLog(c.oldSize, c.newSize), c.patch) << c.oldSize << " " << c.newSize;
        // The decoder, told the base and the new file's size, accepts exactly that window.
        EXPECT_EQ(zstd_rules::decoderWindowLogMax(c.oldSize, c.newSize), c.patch);
    }
    struct Copy {
        qint64 size;
        int window;
    };
    // Copies are capped at 27, so 1 GiB gives 27 and not 31. 20000 lies between 2^14 and 2^15,
    // giving 15.
    const Copy copies[] = {{0, 10}, {20000, 15}, {100 * 1024 * 1024, 27}, {1LL << 30, 27}};
    for (const Copy &c : copies) {
        EXPECT_EQ(zstd_rules::copyWindowLog(c.size), c.window) << c.size;
        // A copy's window never exceeds what the decoder accepts with no base and that output
        // size.
        EXPECT_LE(zstd_rules::copyWindowLog(c.size), zstd_rules::decoderWindowLogMax(0, c.size));
    }
}
