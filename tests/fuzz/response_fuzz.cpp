// Any bytes as what a server sends on a connection. The response reader must never crash, hang
// or hold more than its limit, and must read the same however the bytes are cut: the first byte
// of an input picks the size of the pieces, the rest is fed once whole and once in pieces.
#include "../layers/http/response_reading.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const qsizetype piece = data[0] % 16 + 1;
    const QByteArrayView bytes(reinterpret_cast<const char *>(data) + 1, static_cast<qsizetype>(size - 1));
    const ResponseReading whole = readResponse(bytes, 0, true);
    const ResponseReading cut = readResponse(bytes, piece, true);
    if (whole.body != cut.body || whole.complete != cut.complete || whole.failed != cut.failed ||
        whole.reusable != cut.reusable || whole.status != cut.status)
        __builtin_trap();
    if (whole.body.size() > bytes.size())
        __builtin_trap();
    return 0;
}
