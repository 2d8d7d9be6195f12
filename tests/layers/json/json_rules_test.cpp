#include "layers/json/json_rules.h"

#include <gtest/gtest.h>

using json_rules::Json;

namespace
{

struct TextCase {
    const char *json;
    const char *text;
    friend void PrintTo(const TextCase &c, std::ostream *os) { *os << c.json; }
};

class JsonTextRule : public ::testing::TestWithParam<TextCase>
{
};

TEST_P(JsonTextRule, ConvertsValueToText)
{
    const auto value = json_rules::parse(std::string_view(GetParam().json));
    ASSERT_TRUE(value.has_value()) << GetParam().json;
    EXPECT_EQ(json_rules::toText(*value), QString::fromUtf8(GetParam().text));
}

INSTANTIATE_TEST_SUITE_P(Cases, JsonTextRule,
                         ::testing::Values(TextCase{R"("260119")", "260119"}, TextCase{"260119", "260119"},
                                           TextCase{"null", ""}, TextCase{"true", "true"},
                                           TextCase{R"("餐饮")", "餐饮"}, TextCase{"-3", "-3"},
                                           TextCase{R"({"a": [1, 2]})", R"({"a":[1,2]})"},
                                           TextCase{R"("")", ""}));

struct IntegerCase {
    const char *json;
    std::int32_t value;
    friend void PrintTo(const IntegerCase &c, std::ostream *os) { *os << c.json; }
};

class JsonIntegerRule : public ::testing::TestWithParam<IntegerCase>
{
};

TEST_P(JsonIntegerRule, ConvertsValueToInteger)
{
    const auto value = json_rules::parse(std::string_view(GetParam().json));
    ASSERT_TRUE(value.has_value()) << GetParam().json;
    EXPECT_EQ(json_rules::toInteger(*value), GetParam().value) << GetParam().json;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JsonIntegerRule,
    ::testing::Values(IntegerCase{"1", 1}, IntegerCase{R"("1")", 1}, IntegerCase{R"("one")", 0},
                      IntegerCase{"true", 1}, IntegerCase{"false", 0}, IntegerCase{"null", 0},
                      IntegerCase{"0.5", 0}, IntegerCase{"1.5", 2}, IntegerCase{"2.5", 2},
                      IntegerCase{"-2.5", -2}, IntegerCase{"0.51", 1}, IntegerCase{R"("-17")", -17},
                      IntegerCase{R"(" 1")", 0}, IntegerCase{R"("1.0")", 0}, IntegerCase{R"("")", 0},
                      IntegerCase{"[1]", 0}, IntegerCase{R"({"a":1})", 0},
                      // 64-bit read, the low 32 bits kept.
                      IntegerCase{"4294967297", 1}, IntegerCase{"2147483648", -2147483647 - 1},
                      IntegerCase{R"("4294967298")", 2}, IntegerCase{"18446744073709551615", -1},
                      IntegerCase{"1e300", 0}));

TEST(JsonMembers, MissingMembersReadAsEmptyTextAndZero)
{
    const auto value = json_rules::parse(std::string_view(R"({"version":260119,"isupdate":"1"})"));
    ASSERT_TRUE(value);
    EXPECT_EQ(json_rules::memberText(*value, "version"), QStringLiteral("260119"));
    EXPECT_EQ(json_rules::memberInteger(*value, "isupdate"), 1);
    EXPECT_EQ(json_rules::memberText(*value, "weburl"), QString());
    EXPECT_EQ(json_rules::memberInteger(*value, "isupupdate"), 0);

    const auto array = json_rules::parse(std::string_view("[1,2]"));
    ASSERT_TRUE(array);
    EXPECT_EQ(json_rules::member(*array, "version"), nullptr);
    EXPECT_EQ(json_rules::memberText(*array, "version"), QString());
}

TEST(JsonParse, MalformedInputIsRejectedWithoutThrowing)
{
    for (const char *text : {"", "{", "{\"version\":", "[1,", "\xff\xfe", "nul", "{\"a\":1}}"})
        EXPECT_FALSE(json_rules::parse(std::string_view(text)).has_value()) << text;
    const std::string deep(100000, '[');
    EXPECT_FALSE(json_rules::parse(std::string_view(deep)).has_value());
}

TEST(JsonParse, InvalidUtf8InsideStringsDoesNotThrowWhenConverted)
{
    // The parser rejects invalid UTF-8; a value built in memory with it must still convert.
    Json value = Json::array({std::string("\xff")});
    EXPECT_NO_THROW(json_rules::compactText(value));
}

} // namespace
