#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <optional>

// Whether the answer to a resumed download continues the bytes kept from an earlier try. No I/O:
// the download asks for the rest with Range and If-Range and then does what decide() says.
namespace resume_rules
{

// A Content-Range of bytes first … last (inclusive) of total; total is -1 when the server gave
// "*" (unknown).
struct ContentRange {
    qint64 first = 0;
    qint64 last = 0;
    qint64 total = -1;
    bool operator==(const ContentRange &) const = default;
};

// "bytes first-last/total" or "bytes first-last/*"; nullopt for anything else (also
// "bytes */total", which a 416 carries, and first above last).
std::optional<ContentRange> parseContentRange(QByteArrayView value);

// What identifies the file's version to If-Range: a strong ETag, else Last-Modified, else none
// (empty: a download without one cannot resume, as a weak ETag may not stand in If-Range).
QByteArray validatorOf(const QByteArray &etag, const QByteArray &lastModified);

enum class Answer {
    Append,       // a 206 that continues the kept bytes: the body goes after them
    StartOver,    // the whole file came (200): the kept bytes go, the body is the file from its first byte
    Restart,      // 416, a changed file or a range that does not fit: the kept bytes go, ask again for all
    KeepForLater, // no answer or an error status: the kept bytes stay for a later try
};

// keptLength is the byte that was asked from (0: nothing kept, nothing asked), keptValidator the
// validator the kept bytes came with; status, Content-Range and newValidator (validatorOf) are the
// answer's. A 206 continues only when it starts at keptLength, runs to its total, comes with the
// same validator, and its total is above keptLength and within maxTotal (0: no bound).
Answer decide(qint64 keptLength, const QByteArray &keptValidator, int status, const QByteArray &contentRange,
              const QByteArray &newValidator, qint64 maxTotal);

} // namespace resume_rules
