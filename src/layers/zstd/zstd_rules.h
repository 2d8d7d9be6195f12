#pragma once

#include <QtGlobal>

// The window sizes of the frames that this layer makes and accepts. A patch refers back into the
// old file, so its window must span the old file and the new one; the decoder is told the same
// bound, which is also all the memory a hostile frame can make it take.
namespace zstd_rules
{

// The smallest window that spans bytes, as zstd's own tool chooses for --patch-from: the highest
// bit of bytes plus one, within what the format allows (10 … 31).
int windowLogFor(qint64 bytes);

// The window of a patch from an old file to a new one: spans the larger of the two.
int patchWindowLog(qint64 oldSize, qint64 newSize);

// The window of a compressed copy of a whole file: spans the file, but no more than long mode's
// customary 128 MiB, so that a till never needs more memory to decode it than that.
int copyWindowLog(qint64 size);

// The largest window a decoder accepts: what the encoder would have chosen for a patch against
// a base of baseSize (0: none) giving at most maxOutput bytes.
int decoderWindowLogMax(qint64 baseSize, qint64 maxOutput);

} // namespace zstd_rules
