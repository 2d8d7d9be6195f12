/*
 * Checks the resume rules through tables of cases: parsing a Content-Range value strictly,
 * choosing the validator a kept partial file is tied to, and deciding from a reply's status, range
 * and validator whether the new bytes are appended to the kept ones, the download starts over,
 * restarts, or the kept bytes are left for a later try. The three tests share nothing and can run
 * in any order.
 */
#include "layers/http/resume_rules.h"

#include <gtest/gtest.h>

using resume_rules::Answer;
using resume_rules::ContentRange;

// The cases expect surrounding spaces to be ignored, an unknown total "*" to read as -1, and a
// rejection whenever the last byte does not lie below the total: "bytes 500-999/999" fails because
// 999 is not below 999. A reversed span, a negative or missing bound, a missing total, another
// unit, a non-digit or an overflowing total are rejected as well.
TEST(ResumeRules, ContentRangeIsReadStrictly)
{
    const struct {
        const char *value;
        std::optional<ContentRange> range;
    } cases[] = {
        {"bytes 0-99/100", ContentRange{0, 99, 100}},
        {"bytes 500-999/1000", ContentRange{500, 999, 1000}},
        {"  bytes 500-999/1000 ", ContentRange{500, 999, 1000}},
        {"bytes 500-999/*", ContentRange{500, 999, -1}},
        {"bytes 104857599-104857599/104857600", ContentRange{104857599, 104857599, 104857600}},
        {"bytes */1000", std::nullopt}, // what a 416 carries
        {"bytes 500-999/999", std::nullopt},
        {"bytes 600-500/1000", std::nullopt},
        {"bytes -5-999/1000", std::nullopt},
        {"bytes 5-/1000", std::nullopt},
        {"bytes 5-9", std::nullopt},
        {"items 0-9/10", std::nullopt},
        {"bytes 0-9/1x", std::nullopt},
        {"bytes 0-9/99999999999999999999", std::nullopt},
        {"", std::nullopt},
    };
    // Streaming the value names the failing case in the test output.
    for (const auto &c : cases)
        EXPECT_EQ(resume_rules::parseContentRange(c.value), c.range) << c.value;
}

// A strong quoted ETag, trimmed of spaces, wins; a weak "W/" tag or an unquoted one falls back to
// Last-Modified; with neither the validator is empty.
TEST(ResumeRules, TheValidatorIsAStrongETagElseLastModified)
{
    const struct {
        QByteArray etag, lastModified, validator;
    } cases[] = {
        {"\"65f1c2a0-d6b0\"", "Wed, 13 Mar 2024 10:00:00 GMT", "\"65f1c2a0-d6b0\""},
        {" \"abc\" ", "", "\"abc\""},
        {"W/\"abc\"", "Wed, 13 Mar 2024 10:00:00 GMT", "Wed, 13 Mar 2024 10:00:00 GMT"},
        {"W/\"abc\"", "", ""},
        {"abc", "", ""}, // not a quoted tag
        {"", "Wed, 13 Mar 2024 10:00:00 GMT", "Wed, 13 Mar 2024 10:00:00 GMT"},
        {"", "", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(resume_rules::validatorOf(c.etag, c.lastModified), c.validator) << c.etag.constData();
}

// Append needs all of these: status 206, a range that starts at the kept count and ends at total
// minus one of a known total, a non-empty validator equal to the kept one, and, when maxTotal is
// non-zero, a total no larger than it. For example, kept 400 with "bytes 400-999/1000" appends,
// but "bytes 400-499/1000" restarts, and so does maxTotal 999. A 200 starts over, a 416 with bytes
// kept restarts, and a 416 with nothing kept, a 404, a 503 or status 0 keep the bytes for later.
TEST(ResumeRules, OnlyARangeThatContinuesTheKeptBytesIsAppended)
{
    // One strong tag, reused as both the kept and the new validator wherever the file is meant to
    // be unchanged.
    const QByteArray tag = "\"v1\"";
    const struct {
        const char *what;
        qint64 kept;
        QByteArray keptValidator;
        int status;
        QByteArray contentRange;
        QByteArray newValidator;
        qint64 maxTotal;
        Answer answer;
    } cases[] = {
        {"the rest of the same file", 400, tag, 206, "bytes 400-999/1000", tag, 0, Answer::Append},
        {"within the list's size", 400, tag, 206, "bytes 400-999/1000", tag, 1000, Answer::Append},
        {"by Last-Modified", 1, "Wed, 13 Mar 2024", 206, "bytes 1-1/2", "Wed, 13 Mar 2024", 0,
         Answer::Append},
        {"a server that ignores Range", 400, tag, 200, "", tag, 0, Answer::StartOver},
        {"the file changed, whole", 400, tag, 200, "", "\"v2\"", 0, Answer::StartOver},
        {"nothing kept, the whole file", 0, "", 200, "", tag, 0, Answer::StartOver},
        {"no validator at all", 0, "", 200, "", "", 0, Answer::StartOver},
        {"nothing left to send", 1000, tag, 416, "bytes */1000", tag, 0, Answer::Restart},
        {"a range that starts elsewhere", 400, tag, 206, "bytes 0-999/1000", tag, 0, Answer::Restart},
        {"a range that stops short", 400, tag, 206, "bytes 400-499/1000", tag, 0, Answer::Restart},
        {"a range of an unknown total", 400, tag, 206, "bytes 400-999/*", tag, 0, Answer::Restart},
        {"no Content-Range", 400, tag, 206, "", tag, 0, Answer::Restart},
        {"a changed validator", 400, tag, 206, "bytes 400-999/1000", "\"v2\"", 0, Answer::Restart},
        {"a range without a validator", 400, tag, 206, "bytes 400-999/1000", "", 0, Answer::Restart},
        {"larger than the list says", 400, tag, 206, "bytes 400-999/1000", tag, 999, Answer::Restart},
        {"a range nobody asked for", 0, "", 206, "bytes 0-999/1000", tag, 0, Answer::Restart},
        {"a 416 unasked", 0, "", 416, "", "", 0, Answer::KeepForLater},
        {"not there now", 400, tag, 404, "", "", 0, Answer::KeepForLater},
        {"the server is busy", 400, tag, 503, "", "", 0, Answer::KeepForLater},
        {"no answer at all", 400, tag, 0, "", "", 0, Answer::KeepForLater},
    };
    for (const auto &c : cases)
        EXPECT_EQ(resume_rules::decide(c.kept, c.keptValidator, c.status, c.contentRange, c.newValidator,
                                       c.maxTotal),
                  c.answer)
            << c.what;
}
