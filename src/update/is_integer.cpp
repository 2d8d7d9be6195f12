/*
 * integerOf parses base-10 text with QString::toInt, and IsInteger only asks whether that parse
 * succeeded.
 */
#include "update/is_integer.h"

std::optional<std::int32_t> integerOf(const QString &text)
{
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    if (!ok)
        return std::nullopt;
    return static_cast<std::int32_t>(value);
}

bool IsInteger(const QString &text)
{
    return integerOf(text).has_value();
}
