#pragma once

#include <QString>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

// The reading rules that every JSON document of the system is read by (launch manifest,
// update list, receipt documents). They never throw: malformed input reads as empty text or 0.
namespace json_rules
{

using Json = nlohmann::json;

// The deepest nesting of arrays and objects a document may have. Real documents need a handful
// of levels; a deeper one is refused before it is built, because writing a value out as text
// recurses once per level and a hostile document would overflow the stack.
inline constexpr int maxNestingDepth = 512;

// Parses UTF-8 text; nullopt when it is not JSON or nests deeper than maxNestingDepth. Invalid
// UTF-8 inside strings is replaced.
std::optional<Json> parse(std::string_view text);
std::optional<Json> parse(const QString &text);

// String as is, null as empty, any other value as its compact JSON text (260119 gives "260119").
QString toText(const Json &value);

// Integer as is; a string that is wholly a decimal integer, else 0; true/false as 1/0; a real
// rounded half to even; anything else 0. Read as 64 bits, the low 32 bits kept.
std::int32_t toInteger(const Json &value);

// The member of an object by name, or nullptr when the value is no object or lacks it.
const Json *member(const Json &object, std::string_view name);

// Member conversions where a missing member reads as empty text or 0.
QString memberText(const Json &object, std::string_view name);
std::int32_t memberInteger(const Json &object, std::string_view name);

// The compact JSON text of a value, as the presence tests on a cell's text need it.
QString compactText(const Json &value);

} // namespace json_rules
