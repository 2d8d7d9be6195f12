#pragma once

#include <QString>
#include <cstdint>
#include <optional>

// The one conversion of decimal text to a signed 32-bit integer that the updater uses: an
// optional sign and decimal digits, blanks around them allowed, nothing else. IsInteger and
// integerOf share it, so a text that passes the test always converts to the value tested.
std::optional<std::int32_t> integerOf(const QString &text);

bool IsInteger(const QString &text);
