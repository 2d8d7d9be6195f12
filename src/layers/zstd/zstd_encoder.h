#pragma once

#include <QByteArrayView>
#include <QString>
#include <functional>

// The maker's side: a file made into one zstd frame, either a patch from an earlier version of it
// or a compressed copy of it, written piece by piece into a sink (a file being signed, a hash).
// Patches use the method of `zstd --patch-from`: the old file is the frame's prefix, matched with
// long-distance matching across a window that spans both files, so `zstd -d --patch-from=old`
// applies them as well as ZstdDecoder does. The frame records the new file's size and a checksum.
namespace zstd_encoder
{

// The slowest of the usual levels: a release is made once and fetched by every till.
inline constexpr int level = 19;

// Takes the next piece of the frame; false stops the encoding (the sink could not store it).
using Sink = std::function<bool(QByteArrayView piece)>;

struct Encoded {
    qint64 bytes = 0; // the frame's size
    QString error;    // empty on success
    bool ok() const { return error.isEmpty(); }
};

// A patch that turns oldPath's bytes into newPath's. The old file is mapped, the new one read in
// pieces: memory stays near the old file's size plus the encoder's window.
Encoded makePatch(const QString &oldPath, const QString &newPath, const Sink &sink);

// path's bytes compressed, with long-distance matching over a window of up to 128 MiB.
Encoded compressFile(const QString &path, const Sink &sink);

} // namespace zstd_encoder
