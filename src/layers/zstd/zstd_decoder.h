#pragma once

#include <QByteArrayView>
#include <QString>
#include <functional>
#include <memory>

// Decodes one zstd frame as it arrives: a compressed copy of a file, or a patch applied to the
// file it was made from (its base, the frame's prefix). Decoded bytes leave in pieces of at most
// 128 KiB; more than maxOutput of them (the size the signed list gives the file) fail the
// decoding, so a hostile frame cannot fill the disk, and the window it may ask for is bounded by
// the same size (zstd_rules.h). Corrupt, truncated or foreign data and a wrong base end in
// error(), never in a crash; the frame's checksum is checked at its end.
class ZstdDecoder
{
public:
    using Receiver = std::function<bool(QByteArrayView piece)>;

    // A compressed copy.
    ZstdDecoder(qint64 maxOutput, Receiver receiver);
    // A patch against basePath, which stays open and mapped until the decoder is gone (on Windows
    // it cannot be replaced meanwhile). A base that cannot be read fails the first decode().
    ZstdDecoder(const QString &basePath, qint64 maxOutput, Receiver receiver);
    ~ZstdDecoder();
    ZstdDecoder(const ZstdDecoder &) = delete;
    ZstdDecoder &operator=(const ZstdDecoder &) = delete;

    // Decodes the next bytes of the frame. False when they are not valid, run past the frame's
    // end, make the output too large, or the receiver refused a piece; error() says which, and
    // every later call fails too.
    bool decode(QByteArrayView encoded);
    // True once a whole frame has been decoded: a body that stops before is not the file.
    bool finished() const { return m_frameEnded; }
    // Decoded bytes the receiver took.
    qint64 produced() const { return m_produced; }
    QString error() const { return m_error; }

private:
    struct State;
    bool fail(const QString &text);

    std::unique_ptr<State> m_state;
    Receiver m_receiver;
    qint64 m_maxOutput;
    qint64 m_produced = 0;
    bool m_frameEnded = false;
    QString m_error;
};
