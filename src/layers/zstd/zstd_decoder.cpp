/*
 * Streaming zstd decompression into a receiver callback. The constructors create the context,
 * bound the window via zstd_rules, and for a patch map the base and reference it as the frame's
 * prefix. Any setup failure is stored through fail, so the first decode returns false. decode
 * pushes each chunk through ZSTD_decompressStream into one reused output piece, checks the running
 * total against maxOutput before the receiver sees the piece, and stops at the frame's end. The
 * first error is kept, and every later decode fails.
 */
#include "layers/zstd/zstd_decoder.h"

#include "layers/zstd/zstd_rules.h"

#include <QByteArray>
#include <QFile>
#include <zstd.h>

// The destructor body frees the context before the members are destroyed, so the mapped base
// outlives every use of it as prefix.
struct ZstdDecoder::State {
    ZSTD_DCtx *context = ZSTD_createDCtx();
    QFile base;
    // One output buffer of zstd's recommended size is reused for every piece handed to the
    // receiver.
    QByteArray piece = QByteArray(static_cast<qsizetype>(ZSTD_DStreamOutSize()), Qt::Uninitialized);
    ~State() { ZSTD_freeDCtx(context); }
};

ZstdDecoder::ZstdDecoder(qint64 maxOutput, Receiver receiver)
    : m_state(std::make_unique<State>()), m_receiver(std::move(receiver)), m_maxOutput(maxOutput)
{
    if (!m_state->context) {
        fail(QStringLiteral("out of memory for the decoder"));
        return;
    }
    // Without a base, the limit follows maxOutput alone: for example, 5,000,000 bytes gives a
    // window log of 23.
    const size_t set = ZSTD_DCtx_setParameter(m_state->context, ZSTD_d_windowLogMax,
                                              zstd_rules::decoderWindowLogMax(0, maxOutput));
    if (ZSTD_isError(set))
        fail(QStringLiteral("decoder setting refused: %1").arg(QString::fromLatin1(ZSTD_getErrorName(set))));
}

ZstdDecoder::ZstdDecoder(const QString &basePath, qint64 maxOutput, Receiver receiver)
    : ZstdDecoder(maxOutput, std::move(receiver))
{
    // The delegated constructor may already have failed, and that error is kept.
    if (!m_error.isEmpty())
        return;
    QFile &base = m_state->base;
    base.setFileName(basePath);
    if (!base.open(QIODevice::ReadOnly)) {
        fail(QStringLiteral("cannot read the base %1: %2").arg(basePath, base.errorString()));
        return;
    }
    const qint64 size = base.size();
    // The frame refers back into the whole base: mapped, so that it costs no memory of ours.
    const uchar *mapped = size > 0 ? base.map(0, size) : nullptr;
    if (size > 0 && !mapped) {
        fail(QStringLiteral("cannot map the base %1: %2").arg(basePath, base.errorString()));
        return;
    }
    // The limit is recomputed with the base size, since the window must reach back over the prefix
    // as well as the output.
    size_t set = ZSTD_DCtx_setParameter(m_state->context, ZSTD_d_windowLogMax,
                                        zstd_rules::decoderWindowLogMax(size, maxOutput));
    // An empty base references no prefix.
    if (!ZSTD_isError(set) && size > 0)
        set = ZSTD_DCtx_refPrefix(m_state->context, mapped, static_cast<size_t>(size));
    if (ZSTD_isError(set))
        fail(QStringLiteral("decoder setting refused: %1").arg(QString::fromLatin1(ZSTD_getErrorName(set))));
}

ZstdDecoder::~ZstdDecoder() = default;

bool ZstdDecoder::fail(const QString &text)
{
    // Only the first failure is recorded, so error() names the cause and not a later consequence.
    if (m_error.isEmpty())
        m_error = text;
    return false;
}

bool ZstdDecoder::decode(QByteArrayView encoded)
{
    if (!m_error.isEmpty())
        return false;
    if (encoded.isEmpty())
        return true;
    if (m_frameEnded)
        return fail(QStringLiteral("data after the end of the frame"));
    ZSTD_inBuffer input{encoded.data(), static_cast<size_t>(encoded.size()), 0};
    QByteArray &piece = m_state->piece;
    bool outputFull = false;
    // A full piece may leave more output waiting inside the decoder even when all input is taken.
    while (input.pos < input.size || outputFull) {
        ZSTD_outBuffer output{piece.data(), static_cast<size_t>(piece.size()), 0};
        const size_t hint = ZSTD_decompressStream(m_state->context, &output, &input);
        if (ZSTD_isError(hint))
            return fail(
                QStringLiteral("not a valid frame: %1").arg(QString::fromLatin1(ZSTD_getErrorName(hint))));
        outputFull = output.pos == output.size;
        // The check happens before the receiver is called, so no byte past maxOutput is ever
        // delivered.
        if (m_produced + static_cast<qint64>(output.pos) > m_maxOutput)
            return fail(QStringLiteral("decodes to more than %1 bytes").arg(m_maxOutput));
        if (output.pos > 0 &&
            !m_receiver(QByteArrayView(piece.constData(), static_cast<qsizetype>(output.pos))))
            return fail(QStringLiteral("the decoded bytes could not be stored"));
        // A piece is counted only after the receiver accepted it.
        m_produced += static_cast<qint64>(output.pos);
        // A hint of 0 means the frame is fully decoded and flushed, with its checksum checked.
        if (hint == 0) {
            // The base is the first frame's alone: a second frame would decode without it.
            m_frameEnded = true;
            if (input.pos < input.size)
                return fail(QStringLiteral("data after the end of the frame"));
            return true;
        }
    }
    return true;
}
