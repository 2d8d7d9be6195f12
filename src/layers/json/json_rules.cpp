/*
 * Reads JSON through nlohmann::json without letting an exception escape. parse first screens
 * nesting depth, then parses in non-throwing mode. toText and toInteger turn any value into text
 * or a 32-bit integer, with fixed fallbacks for values that do not fit. member looks up an object
 * member by name, and memberText and memberInteger combine it with those conversions, so a missing
 * member reads as empty text or 0.
 */
#include "layers/json/json_rules.h"

#include <cmath>
#include <limits>

namespace json_rules
{

namespace
{

std::int32_t low32(std::int64_t value)
{
    // Truncating through unsigned types keeps the low 32 bits without signed overflow: 4294967297
    // gives 1, and -1 stays -1.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(value)));
}

// Returns 0 for empty text, a lone sign, any character that is not a digit (a space or a decimal
// point included), and any value outside int64.
std::int64_t decimalInteger(const std::string &text)
{
    std::size_t pos = 0;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '-' || text[pos] == '+')) {
        negative = text[pos] == '-';
        ++pos;
    }
    if (pos == text.size())
        return 0;
    std::uint64_t magnitude = 0;
    for (; pos < text.size(); ++pos) {
        const char c = text[pos];
        if (c < '0' || c > '9')
            return 0;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // This check runs before the multiplication, so magnitude * 10 + digit is known to fit in
        // uint64 and never wraps.
        if (magnitude > (std::numeric_limits<std::uint64_t>::max() - digit) / 10)
            return 0;
        magnitude = magnitude * 10 + digit;
    }
    // The negative side allows one more: "-9223372036854775808" is accepted, while
    // "9223372036854775808" gives 0.
    const std::uint64_t limit = negative ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
    if (magnitude > limit)
        return 0;
    // Negating in unsigned arithmetic and then casting yields the negative value, including the
    // int64 minimum, without a signed overflow.
    return negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
}

// Counts brackets outside strings; for any valid document that is its nesting depth. Invalid
// text may count wrongly, but the parser refuses it anyway.
bool withinNestingLimit(std::string_view text)
{
    int depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            // The escaped character is skipped, so a \" inside a string does not end the string.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            // Fails as soon as the depth passes the limit; text with stray closing brackets can
            // push depth below zero, and the parser then rejects it.
            if (++depth > maxNestingDepth)
                return false;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return true;
}

} // namespace

std::optional<Json> parse(std::string_view text)
{
    if (!withinNestingLimit(text))
        return std::nullopt;
    // The last argument false turns exceptions off, so malformed text comes back as a discarded
    // value instead of throwing.
    Json value = Json::parse(text.begin(), text.end(), nullptr, false);
    if (value.is_discarded())
        return std::nullopt;
    return value;
}

std::optional<Json> parse(const QString &text)
{
    // Goes through UTF-8, the encoding the string_view overload expects.
    const QByteArray utf8 = text.toUtf8();
    return parse(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
}

QString compactText(const Json &value)
{
    // An indent of -1 gives compact output, and ensure_ascii false keeps non-ASCII characters as
    // they are. The replace handler substitutes invalid UTF-8 instead of throwing.
    return QString::fromStdString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

QString toText(const Json &value)
{
    if (value.is_null())
        return QString();
    if (value.is_string())
        return QString::fromStdString(value.get_ref<const std::string &>());
    return compactText(value);
}

std::int32_t toInteger(const Json &value)
{
    switch (value.type()) {
    case Json::value_t::number_integer:
        return low32(value.get<std::int64_t>());
    case Json::value_t::number_unsigned:
        // An unsigned value above the int64 range is cast first, and only its low 32 bits are
        // kept.
        return low32(static_cast<std::int64_t>(value.get<std::uint64_t>()));
    case Json::value_t::boolean:
        return value.get<bool>() ? 1 : 0;
    case Json::value_t::number_float: {
        // In the default rounding mode nearbyint rounds half to even: 2.5 gives 2 and 3.5 gives 4.
        // NaN and infinities fail the range test below, because their comparisons are false.
        const double rounded = std::nearbyint(value.get<double>());
        // The bounds are -2^63 and 2^63, so the conversion to int64 below is always in range.
        if (!(rounded >= -9223372036854775808.0 && rounded < 9223372036854775808.0))
            return 0;
        return low32(static_cast<std::int64_t>(rounded));
    }
    case Json::value_t::string:
        return low32(decimalInteger(value.get_ref<const std::string &>()));
    default:
        return 0;
    }
}

const Json *member(const Json &object, std::string_view name)
{
    if (!object.is_object())
        return nullptr;
    // find takes a std::string key, hence the copy of the name.
    const auto it = object.find(std::string(name));
    return it == object.end() ? nullptr : &*it;
}

QString memberText(const Json &object, std::string_view name)
{
    const Json *value = member(object, name);
    return value ? toText(*value) : QString();
}

std::int32_t memberInteger(const Json &object, std::string_view name)
{
    const Json *value = member(object, name);
    return value ? toInteger(*value) : 0;
}

} // namespace json_rules
