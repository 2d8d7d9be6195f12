/*
 * Checks, over one table of texts, that IsInteger, integerOf and update_list::sizeBytes agree: a
 * text either reads as the same 32-bit value through all three, or is refused by all, and
 * sizeBytes then yields 0.
 */
#include "update/is_integer.h"
#include "update/update_list.h"

#include <gtest/gtest.h>

namespace
{

// One row: the text and the int32 it must read as, or nullopt when it must be refused.
struct IntegerCase {
    const char *text;
    std::optional<std::int32_t> value;
};

class IsIntegerTest : public testing::TestWithParam<IntegerCase>
{
};

// What IsInteger accepts is exactly what the size conversion turns into a number, and nothing
// it refuses leaks through as a value.
TEST_P(IsIntegerTest, AgreesWithTheConversionTheListApplies)
{
    const QString text = QString::fromUtf8(GetParam().text);
    EXPECT_EQ(IsInteger(text), GetParam().value.has_value());
    EXPECT_EQ(integerOf(text), GetParam().value);
    EXPECT_EQ(update_list::sizeBytes(text), GetParam().value.value_or(0));
}

// Signs, leading zeros, surrounding spaces and both int32 limits are accepted; one past either
// limit, decimals, hex, trailing junk, inner spaces, empty text and full-width digits are refused.
// The lowest value is written as -2147483647 - 1 so the literal stays within int.
INSTANTIATE_TEST_SUITE_P(
    Table, IsIntegerTest,
    testing::Values(IntegerCase{"0", 0}, IntegerCase{"1536", 1536}, IntegerCase{"-12", -12},
                    IntegerCase{"+7", 7}, IntegerCase{"2147483647", 2147483647},
                    IntegerCase{"-2147483648", -2147483647 - 1}, IntegerCase{"2147483648", std::nullopt},
                    IntegerCase{"-2147483649", std::nullopt}, IntegerCase{"", std::nullopt},
                    IntegerCase{"abc", std::nullopt}, IntegerCase{"1.5", std::nullopt},
                    IntegerCase{"0x10", std::nullopt}, IntegerCase{"12abc", std::nullopt},
                    IntegerCase{"1 2", std::nullopt}, IntegerCase{"１２", std::nullopt},
                    IntegerCase{" 42 ", 42}, IntegerCase{"007", 7}));

} // namespace
