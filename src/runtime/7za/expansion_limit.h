#pragma once

#include <cstdint>
#include <string>

// How far an archive may expand on disk: rules on byte counts, free of I/O. An archive is
// refused before the item that would break a limit is written, so that a small archive
// claiming gigabytes never fills the disk.
namespace seven_za
{

// Free space left on the disk after an unpack, for the programs and the system.
inline constexpr std::uint64_t diskReserveBytes = 64ull * 1024 * 1024;
// What an archive may always expand to, whatever its size.
inline constexpr std::uint64_t expansionFloorBytes = 64ull * 1024 * 1024;
// Above the floor: how many bytes an archive byte may become. Program files compress a few
// times; only a crafted archive comes near this.
inline constexpr std::uint64_t maxExpansionRatio = 100;

// Empty when totalBytes (everything unpacked so far plus the next item) may be written from an
// archive of archiveBytes to a disk that had availableBytes free before the unpack began;
// otherwise the reason, for the user.
std::string expansionProblem(const std::string &archivePath, std::uint64_t archiveBytes,
                             std::uint64_t totalBytes, std::uint64_t availableBytes);

} // namespace seven_za
