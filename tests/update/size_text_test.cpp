/*
 * Checks SizeText against a table of byte counts, each paired with the exact caption it must
 * produce.
 */
#include "update/size_text.h"

#include <gtest/gtest.h>

namespace
{

struct SizeCase {
    std::int32_t bytes;
    const char *text;
};

class SizeTextTest : public testing::TestWithParam<SizeCase>
{
};

TEST_P(SizeTextTest, RoundsKilobytesHalfToEvenAndSwitchesAbove1000)
{
    EXPECT_EQ(SizeText(GetParam().bytes), QString::fromUtf8(GetParam().text));
}

// Halves round to even: 512 bytes is 0.5 KB and gives 0, 1536 gives 2 and 2560 gives 2. Kilobytes
// are kept up to 1000. 1025024 bytes is 1001 KB, so it switches to 0.98 MB. Negative counts never
// switch to megabytes.
INSTANTIATE_TEST_SUITE_P(Table, SizeTextTest,
                         testing::Values(SizeCase{0, "0 KB"}, SizeCase{511, "0 KB"}, SizeCase{512, "0 KB"},
                                         SizeCase{513, "1 KB"}, SizeCase{1536, "2 KB"},
                                         SizeCase{2560, "2 KB"}, SizeCase{1024000, "1000 KB"},
                                         SizeCase{1024512, "1000 KB"}, SizeCase{1025024, "0.98 MB"},
                                         SizeCase{1048576, "1.00 MB"}, SizeCase{10485760, "10.00 MB"},
                                         SizeCase{-1536, "-2 KB"}, SizeCase{-512, "0 KB"},
                                         SizeCase{-513, "-1 KB"}, SizeCase{2147483647, "2048.00 MB"},
                                         SizeCase{-2147483647 - 1, "-2097152 KB"}));

} // namespace
