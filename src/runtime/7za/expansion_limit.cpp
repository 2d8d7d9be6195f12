#include "runtime/7za/expansion_limit.h"

#include <algorithm>
#include <limits>

namespace seven_za
{
namespace
{

// Rounds up to whole mebibytes, so 1 byte gives "1 MB" and 1048577 bytes give "2 MB".
std::string megabytes(std::uint64_t bytes)
{
    return std::to_string((bytes + 1024 * 1024 - 1) / (1024 * 1024)) + " MB";
}

// Gives the largest 64-bit value instead of a wrapped product. The test b > max / a spots the
// overflow before multiplying, and a zero a skips the division and yields 0.
std::uint64_t saturatingProduct(std::uint64_t a, std::uint64_t b)
{
    return a != 0 && b > std::numeric_limits<std::uint64_t>::max() / a
               ? std::numeric_limits<std::uint64_t>::max()
               : a * b;
}

} // namespace

std::string expansionProblem(const std::string &archivePath, std::uint64_t archiveBytes,
                             std::uint64_t totalBytes, std::uint64_t availableBytes)
{
    // The ceiling is the archive size times the ratio, but never less than the floor. This lets
    // small archives expand further than the ratio alone would allow.
    const std::uint64_t allowed =
        std::max(expansionFloorBytes, saturatingProduct(archiveBytes, maxExpansionRatio));
    if (totalBytes > allowed)
        return "The archive \"" + archivePath + "\" expands to more than " + megabytes(allowed) +
               ", far more than its size allows: it is refused as damaged";
    // The first test keeps availableBytes - diskReserveBytes from wrapping below zero. When free
    // space is under the reserve, any total is refused.
    if (availableBytes < diskReserveBytes || totalBytes > availableBytes - diskReserveBytes)
        return "Not enough free disk space to unpack \"" + archivePath + "\": it needs at least " +
               megabytes(totalBytes + diskReserveBytes) + ", " + megabytes(availableBytes) + " are free";
    // Both limits hold. The empty text tells the caller to go on writing.
    return {};
}

} // namespace seven_za
