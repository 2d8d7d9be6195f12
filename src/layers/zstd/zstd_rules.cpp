/*
 * Derives zstd window logs from byte sizes, so the encoder's window spans the data and the decoder
 * accepts no larger window than the expected sizes need.
 */
#include "layers/zstd/zstd_rules.h"

#include <algorithm>
#include <bit>

namespace zstd_rules
{

namespace
{
// ZSTD_WINDOWLOG_ABSOLUTEMIN and ZSTD_WINDOWLOG_MAX of a 64-bit build; long mode's default.
constexpr int smallestWindowLog = 10;
constexpr int largestWindowLog = 31;
constexpr int longModeWindowLog = 27;
} // namespace

int windowLogFor(qint64 bytes)
{
    if (bytes <= 0)
        return smallestWindowLog;
    // The result is one more than the highest set bit, clamped to 10..31. For example, 1,000 gives
    // 10, 1,000,000 gives 20, and 1,048,576 gives 21.
    const int highestBit = std::bit_width(static_cast<quint64>(bytes)) - 1;
    return std::clamp(highestBit + 1, smallestWindowLog, largestWindowLog);
}

int patchWindowLog(qint64 oldSize, qint64 newSize)
{
    return windowLogFor(std::max(oldSize, newSize));
}

int copyWindowLog(qint64 size)
{
    return std::min(windowLogFor(size), longModeWindowLog);
}

int decoderWindowLogMax(qint64 baseSize, qint64 maxOutput)
{
    // With maxOutput at the new file's size, this is never below the window patchWindowLog or
    // copyWindowLog chose.
    return windowLogFor(std::max(baseSize, maxOutput));
}

} // namespace zstd_rules
