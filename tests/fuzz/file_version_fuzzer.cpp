/*
 * Feeds arbitrary fuzzer bytes to fileVersionInfoFromBytes, which must return without crashing or
 * hanging.
 */
#include "layers/os/file_version.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const auto *bytes = reinterpret_cast<const char *>(data);
    fileVersionInfoFromBytes(bytes, qsizetype(size));
    return 0;
}
