// Any bytes as what a server sends on a connection. The response reader must never crash, hang
// or hold more than its limit, and must read the same however the bytes are cut: the first byte
// of an input picks the size of the pieces, the rest is fed once whole and once in pieces.
#include "layers/http/response_parser.h"

#include <cstddef>
#include <cstdint>

namespace
{

struct Reading {
    QByteArray body;
    bool fed = true;
    bool complete = false;
    bool failed = false;
    bool reusable = false;
    int status = 0;
};

Reading read(QByteArrayView bytes, qsizetype piece)
{
    Reading reading;
    http::ResponseParser parser([&reading](QByteArrayView chunk) {
        reading.body.append(chunk);
        return true;
    });
    for (qsizetype at = 0; at < bytes.size() && reading.fed; at += piece)
        reading.fed = parser.feed(bytes.sliced(at, std::min(piece, bytes.size() - at)));
    if (reading.fed)
        parser.endOfStream();
    reading.complete = parser.complete();
    reading.failed = parser.failed();
    reading.reusable = parser.connectionReusable();
    reading.status = parser.headReceived() ? parser.head().status : 0;
    return reading;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const qsizetype piece = data[0] % 16 + 1;
    const QByteArrayView bytes(reinterpret_cast<const char *>(data) + 1, static_cast<qsizetype>(size - 1));
    const Reading whole = read(bytes, std::max<qsizetype>(bytes.size(), 1));
    const Reading cut = read(bytes, piece);
    if (whole.body != cut.body || whole.complete != cut.complete || whole.failed != cut.failed ||
        whole.reusable != cut.reusable || whole.status != cut.status)
        __builtin_trap();
    if (whole.body.size() > bytes.size())
        __builtin_trap();
    return 0;
}
