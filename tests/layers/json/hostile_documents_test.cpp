// The three documents that reach the programs from outside (launch manifest, update list,
// receipt job) under hostile nesting: a document nested deeper than the reading limit is
// unreadable, exactly as one that does not parse, and never takes a program down.
#include "layers/json/json_rules.h"
#include "pavlune/printing/receipt_layout.h"
#include "pavlune/start/launch_manifest.h"
#include "update/update_list.h"

#include <QLocale>
#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace
{

// Builds depth opening brackets followed by as many closing ones; nested(3) is "[[[]]]", an array
// nested three levels deep.
std::string nested(int depth)
{
    return std::string(static_cast<std::size_t>(depth), '[') +
           std::string(static_cast<std::size_t>(depth), ']');
}

// One document reader under test. ownLevels counts the brackets the wrapper adds around the value:
// 1 for the manifest's object, 3 for the update list's object, array and entry, 3 for the
// receipt's two arrays and object. This count lets a case hit the nesting limit exactly.
struct Reader {
    const char *name;
    // The document around a member value; the levels the document itself adds.
    std::function<std::string(const std::string &value)> document;
    int ownLevels;
    // Whether the reader made sense of the document.
    std::function<bool(const std::string &document)> readable;
};

// Width grows linearly with character count and size: 10 characters at size 10 give 13.0. This
// keeps layout deterministic with no font involved.
double fakeWidth(const QString &text, int size)
{
    return text.size() * static_cast<double>(size) * 0.13;
}

// The document counts as read only when weburl comes back as "w", which a rejected document would
// not yield.
const Reader manifestReader{
    "LaunchManifest",
    [](const std::string &value) { return R"({"version":"260119","weburl":"w","x":)" + value + "}"; }, 1,
    [](const std::string &document) {
        bool applied = false;
        return readLaunchManifest(QString::fromStdString(document), &applied).weburl == QStringLiteral("w");
    }};

// Both the status marker and a successful parse of the entries are required.
const Reader updateListReader{
    "UpdateList",
    [](const std::string &value) {
        return R"({"status":1,"updatelist":[{"tofilename":"a","x":)" + value + "}]}";
    },
    3,
    [](const std::string &document) {
        const QString body = QString::fromStdString(document);
        return update_list::hasStatusMarker(body) && update_list::parseEntries(body).has_value();
    }};

// Besides reporting success, the check requires that a failed layout produces no drawing
// operations.
const Reader receiptReader{
    "Receipt", [](const std::string &value) { return R"([[{"title":"t","x":)" + value + "}]]"; }, 3,
    [](const std::string &document) {
        const receipt::PrintParameters parameters{0.0, 0.5, 10, QStringLiteral("0.00,3.80,5.00,5.8")};
        const receipt::ReceiptLayout layout = receipt::layoutReceipt(
            QString::fromStdString(document), parameters, {203, 203, 640}, fakeWidth, QLocale::c());
        EXPECT_TRUE(layout.ok() || layout.ops.empty()) << "a failed job draws nothing";
        return layout.ok();
    }};

// value builds the member value from the reader, because the limit cases depend on its ownLevels.
struct Case {
    const Reader *reader;
    const char *input;
    std::function<std::string(const Reader &)> value;
    bool readable;
};

// GoogleTest uses this to print a parameter in failure messages instead of dumping its raw bytes.
void PrintTo(const Case &c, std::ostream *os)
{
    *os << c.reader->name << '_' << c.input;
}

class HostileDocument : public ::testing::TestWithParam<Case>
{
};

// For an unreadable case, the document is also tried with a lone "[" as its value, which does not
// parse. Both must come out unreadable in the same way.
TEST_P(HostileDocument, NestingBeyondTheLimitIsUnreadableLikeABodyThatDoesNotParse)
{
    const Case &c = GetParam();
    const std::string document = c.reader->document(c.value(*c.reader));
    EXPECT_EQ(c.reader->readable(document), c.readable);
    if (!c.readable) {
        EXPECT_FALSE(c.reader->readable(c.reader->document("[")))
            << "a body that does not parse reads the same way";
    }
}

// Five cases per reader, fifteen in all.
std::vector<Case> cases()
{
    std::vector<Case> all;
    for (const Reader *reader : {&manifestReader, &updateListReader, &receiptReader}) {
        all.push_back({reader, "Deep100000", [](const Reader &) { return nested(100000); }, false});
        // 100000 nested objects, each one holding the next under key "a", with 1 at the bottom.
        all.push_back({reader, "DeepObjects100000",
                       [](const Reader &) {
                           std::string value;
                           for (int i = 0; i < 100000; ++i)
                               value += R"({"a":)";
                           return value + "1" + std::string(100000, '}');
                       },
                       false});
        // The value is nested maxNestingDepth minus ownLevels, so the whole document is exactly at
        // the limit and must still read.
        all.push_back({reader, "AtTheLimit",
                       [](const Reader &r) { return nested(json_rules::maxNestingDepth - r.ownLevels); },
                       true});
        // One level deeper, so the whole document is one beyond the limit.
        all.push_back({reader, "OneBeyondTheLimit",
                       [](const Reader &r) { return nested(json_rules::maxNestingDepth - r.ownLevels + 1); },
                       false});
        // A JSON string that begins with an escaped quote and then holds 100000 brackets. Brackets
        // inside a string are not nesting, and the escape must not end the string early.
        all.push_back({reader, "BracketsInsideAString",
                       [](const Reader &) { return "\"\\\"" + std::string(100000, '[') + "\""; }, true});
    }
    return all;
}

// Each case is named after its reader and input, for example "Receipt_AtTheLimit".
INSTANTIATE_TEST_SUITE_P(Readers, HostileDocument, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case> &info) {
                             return std::string(info.param.reader->name) + '_' + info.param.input;
                         });

} // namespace
