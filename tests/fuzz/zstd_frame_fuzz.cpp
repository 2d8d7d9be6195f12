// Any bytes as a compressed copy or a patch arriving from a server. The decoder must never crash,
// hang or give more than its bound, and must decode the same however the bytes are cut: the first
// byte of an input picks the size of the pieces and whether a base is used, the rest is fed once
// whole and once in pieces.
#include "layers/zstd/zstd_decoder.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace
{

constexpr qint64 maxOutput = 1 << 20;

// A small base of its own, written once beside the temporary files.
const QString &basePath()
{
    static const QString path = [] {
        const QString name = QDir::tempPath() + QStringLiteral("/zstd_frame_fuzz_base");
        QFile file(name);
        if (file.open(QIODevice::WriteOnly)) {
            for (int i = 0; i < 4096; ++i)
                file.write(QByteArray::number(i * 7919 % 1000) + ' ');
        }
        return name;
    }();
    return path;
}

struct Reading {
    QByteArray output;
    bool good = false;
    bool finished = false;
};

Reading decode(QByteArrayView bytes, qsizetype piece, bool withBase)
{
    Reading reading;
    auto receiver = [&reading](QByteArrayView decoded) {
        reading.output.append(decoded);
        return true;
    };
    const auto decoder = withBase ? std::make_unique<ZstdDecoder>(basePath(), maxOutput, receiver)
                                  : std::make_unique<ZstdDecoder>(maxOutput, receiver);
    reading.good = true;
    for (qsizetype at = 0; reading.good && at < bytes.size(); at += piece)
        reading.good = decoder->decode(bytes.sliced(at, std::min(piece, bytes.size() - at)));
    reading.finished = decoder->finished();
    return reading;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const bool withBase = data[0] & 0x80;
    const qsizetype piece = data[0] % 64 + 1;
    const QByteArrayView bytes(reinterpret_cast<const char *>(data) + 1, static_cast<qsizetype>(size - 1));
    const Reading whole = decode(bytes, bytes.size() + 1, withBase);
    const Reading cut = decode(bytes, piece, withBase);
    if (whole.output.size() > maxOutput || cut.output.size() > maxOutput)
        __builtin_trap();
    // Where both readings succeed, they agree; a failure may come at another piece, with less output.
    if (whole.good && cut.good && (whole.output != cut.output || whole.finished != cut.finished))
        __builtin_trap();
    return 0;
}
