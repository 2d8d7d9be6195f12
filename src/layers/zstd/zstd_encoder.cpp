/*
 * Produces one zstd frame from a file, either as a compressed copy or as a patch against an older
 * file mapped as the prefix. Both public functions open their files, pick a window log from
 * zstd_rules and call encode. encode sets the level, long-distance matching, window and checksum,
 * and pledges the source size. It then streams the file through ZSTD_compressStream2 and passes
 * each output piece to the sink. Encoded carries the frame's byte count, or the first error with a
 * count of 0.
 */
#include "layers/zstd/zstd_encoder.h"

#include "layers/zstd/zstd_rules.h"

#include <QByteArray>
#include <QFile>
#include <memory>
#include <zstd.h>

namespace zstd_encoder
{

namespace
{

// This deleter frees the compression context on every return path of encode.
struct ContextFree {
    void operator()(ZSTD_CCtx *context) const { ZSTD_freeCCtx(context); }
};

QString zstdError(size_t code)
{
    return QString::fromLatin1(ZSTD_getErrorName(code));
}

// One frame of source's bytes, after the prefix when one is given.
Encoded encode(QFile &source, QByteArrayView prefix, int windowLog, const Sink &sink)
{
    const std::unique_ptr<ZSTD_CCtx, ContextFree> context(ZSTD_createCCtx());
    if (!context)
        return {0, QStringLiteral("out of memory for the encoder")};
    ZSTD_CCtx *const cctx = context.get();
    const qint64 size = source.size();
    // A refused parameter ends the encoding before any byte is read.
    for (const auto &[parameter, value] :
         {std::pair{ZSTD_c_compressionLevel, level}, std::pair{ZSTD_c_enableLongDistanceMatching, 1},
          std::pair{ZSTD_c_windowLog, windowLog}, std::pair{ZSTD_c_checksumFlag, 1}}) {
        const size_t set = ZSTD_CCtx_setParameter(cctx, parameter, value);
        if (ZSTD_isError(set))
            return {0, QStringLiteral("encoder setting refused: %1").arg(zstdError(set))};
    }
    // The pledged size goes into the frame header, and the read loop below checks that the file
    // still matches it.
    size_t set = ZSTD_CCtx_setPledgedSrcSize(cctx, static_cast<unsigned long long>(size));
    if (!ZSTD_isError(set) && !prefix.isEmpty())
        set = ZSTD_CCtx_refPrefix(cctx, prefix.data(), static_cast<size_t>(prefix.size()));
    if (ZSTD_isError(set))
        return {0, QStringLiteral("encoder setting refused: %1").arg(zstdError(set))};

    QByteArray in(static_cast<qsizetype>(ZSTD_CStreamInSize()), Qt::Uninitialized);
    QByteArray out(static_cast<qsizetype>(ZSTD_CStreamOutSize()), Qt::Uninitialized);
    Encoded encoded;
    qint64 read = 0;
    bool last = false;
    while (!last) {
        const qint64 got = source.read(in.data(), in.size());
        if (got < 0)
            return {0, QStringLiteral("cannot read %1: %2").arg(source.fileName(), source.errorString())};
        read += got;
        // A file that grows or shrinks while it is read would not match the size the frame records.
        last = got == 0 || read == size;
        if (read > size || (got == 0 && read != size))
            return {0, QStringLiteral("%1 changed while it was read").arg(source.fileName())};
        ZSTD_inBuffer input{in.constData(), static_cast<size_t>(got), 0};
        const ZSTD_EndDirective mode = last ? ZSTD_e_end : ZSTD_e_continue;
        // Drains the encoder. In continue mode it runs until the chunk is consumed. In end mode it
        // runs until left is 0, when the whole frame, checksum included, has been flushed.
        for (;;) {
            ZSTD_outBuffer output{out.data(), static_cast<size_t>(out.size()), 0};
            const size_t left = ZSTD_compressStream2(cctx, &output, &input, mode);
            if (ZSTD_isError(left))
                return {0, QStringLiteral("encoding failed: %1").arg(zstdError(left))};
            if (output.pos > 0 && !sink(QByteArrayView(out.constData(), static_cast<qsizetype>(output.pos))))
                return {0, QStringLiteral("the encoded frame could not be stored")};
            encoded.bytes += static_cast<qint64>(output.pos);
            if (last ? left == 0 : input.pos == input.size)
                break;
        }
    }
    return encoded;
}

} // namespace

Encoded makePatch(const QString &oldPath, const QString &newPath, const Sink &sink)
{
    QFile oldFile(oldPath);
    QFile newFile(newPath);
    if (!oldFile.open(QIODevice::ReadOnly))
        return {0, QStringLiteral("cannot read %1: %2").arg(oldPath, oldFile.errorString())};
    if (!newFile.open(QIODevice::ReadOnly))
        return {0, QStringLiteral("cannot read %1: %2").arg(newPath, newFile.errorString())};
    const qint64 oldSize = oldFile.size();
    // The whole old file is the frame's prefix: mapped, not read into memory of our own.
    const uchar *mapped = oldSize > 0 ? oldFile.map(0, oldSize) : nullptr;
    if (oldSize > 0 && !mapped)
        return {0, QStringLiteral("cannot map %1: %2").arg(oldPath, oldFile.errorString())};
    // oldFile stays open until encode returns, so the mapped prefix stays valid throughout the
    // encoding.
    return encode(newFile, QByteArrayView(mapped, oldSize),
                  zstd_rules::patchWindowLog(oldSize, newFile.size()), sink);
}

Encoded compressFile(const QString &path, const Sink &sink)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {0, QStringLiteral("cannot read %1: %2").arg(path, file.errorString())};
    // A copy's window is capped at long mode's default of 2^27.
    return encode(file, {}, zstd_rules::copyWindowLog(file.size()), sink);
}

} // namespace zstd_encoder
