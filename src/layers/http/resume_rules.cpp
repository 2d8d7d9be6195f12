/*
 * Decides from the answer to a resumed download whether the bytes kept from an earlier try are
 * continued, dropped or left for later, with no I/O and no shared state. parseContentRange reads
 * the 206 answer's range and uses countOf for each of its numbers. validatorOf is meant to be
 * applied both to the answer the kept bytes came with and to the new one, so that decide can
 * compare the two results byte for byte.
 */
#include "layers/http/resume_rules.h"

#include <limits>

namespace resume_rules
{

namespace
{

// A decimal count without sign or blanks, that fits in 63 bits.
std::optional<qint64> countOf(QByteArrayView digits)
{
    // Eighteen digits are at most about 1e18, below the qint64 limit of about 9.2e18, so the loop
    // below cannot overflow; a nineteenth digit is refused even when the count would still fit.
    if (digits.isEmpty() || digits.size() > 18)
        return std::nullopt;
    qint64 value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

} // namespace

std::optional<ContentRange> parseContentRange(QByteArrayView value)
{
    const QByteArray text = value.trimmed().toByteArray();
    // The prefix is matched case-sensitively and with exactly one space; only the outer blanks are
    // trimmed.
    if (!text.startsWith("bytes "))
        return std::nullopt;
    const QByteArray rangeText = text.mid(6).trimmed();
    const qsizetype dash = rangeText.indexOf('-');
    const qsizetype slash = rangeText.indexOf('/');
    // For "bytes 100-199/1000", rangeText is "100-199/1000", dash is 3 and slash is 7. A missing
    // or leading dash, a missing slash, a slash before the dash or an empty last all end here. A
    // second dash ends up in last's digits and fails countOf.
    if (dash <= 0 || slash <= dash + 1)
        return std::nullopt;
    const auto first = countOf(QByteArrayView(rangeText).first(dash));
    const auto last = countOf(QByteArrayView(rangeText).sliced(dash + 1, slash - dash - 1));
    if (!first || !last || *first > *last)
        return std::nullopt;
    const QByteArrayView totalText = QByteArrayView(rangeText).sliced(slash + 1);
    if (totalText == "*")
        return ContentRange{*first, *last, -1};
    const auto total = countOf(totalText);
    // last counts from zero, so it must lie below total: "100-199/200" passes, "100-200/200" is
    // refused.
    if (!total || *last >= *total)
        return std::nullopt;
    return ContentRange{*first, *last, *total};
}

QByteArray validatorOf(const QByteArray &etag, const QByteArray &lastModified)
{
    const QByteArray tag = etag.trimmed();
    // A weak ETag begins with W/ and so falls through to Last-Modified. The size check keeps a
    // lone quote from counting as both ends. The result may be empty.
    if (tag.size() >= 2 && tag.startsWith('"') && tag.endsWith('"'))
        return tag;
    return lastModified.trimmed();
}

Answer decide(qint64 keptLength, const QByteArray &keptValidator, int status, const QByteArray &contentRange,
              const QByteArray &newValidator, qint64 maxTotal)
{
    // A 416 only means a bad range when a range was asked for, which is when keptLength is above
    // 0; otherwise it is an error like any other.
    if (status == 416)
        return keptLength > 0 ? Answer::Restart : Answer::KeepForLater;
    if (status == 206) {
        const auto range = parseContentRange(contentRange);
        // With keptLength 1000, the range "bytes 1000-4999/5000" and equal validators, the answer
        // is Append. An unknown total (-1) fails total > keptLength. Two empty validators never
        // match.
        const bool continues = keptLength > 0 && range && range->first == keptLength &&
                               range->total > keptLength && range->last + 1 == range->total &&
                               (maxTotal <= 0 || range->total <= maxTotal) && !newValidator.isEmpty() &&
                               newValidator == keptValidator;
        return continues ? Answer::Append : Answer::Restart;
    }
    if (status >= 200 && status <= 299)
        return Answer::StartOver;
    // Covers 1xx, 3xx, the 4xx and 5xx other than 416, and a status of 0.
    return Answer::KeepForLater;
}

} // namespace resume_rules
