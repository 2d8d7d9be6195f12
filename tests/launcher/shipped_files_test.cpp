/*
 * Tests the shipped_files module. parse reads sha256sum-style lists into paths and digests, and
 * refuses the whole list if any line names a path outside the folder or has a malformed digest.
 * format writes a list back out. actionFor decides, per shipped file, whether a user's copy is
 * copied over, kept or already up to date, from the recorded digest, the user file and version
 * numbers.
 */
#include "launcher/shipped_files.h"

#include <gtest/gtest.h>

using namespace shipped_files;

namespace
{

// Digests are 64 lowercase characters that are valid hex, so they pass parse's digest check
// without being real hashes.
const QByteArray digestA(64, 'a');
const QByteArray digestB(64, 'b');
const QByteArray digestC(64, 'c');

} // namespace

TEST(ShippedFiles, ReadsSha256sumsListsAndRefusesAnyLineOutsideTheFolder)
{
    // The input shows three accepted forms: a two-space separator, sha256sum's " *" binary marker,
    // and a "./" prefix, which is dropped. The blank line between them is skipped.
    const auto list =
        parse(digestA + "  pavlune.exe\n" + digestB + " *cef79/libcef.dll\n\n" + digestC + "  ./7za.dll\n");
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 3);
    EXPECT_EQ((*list)[1].path, QStringLiteral("cef79/libcef.dll"));
    EXPECT_EQ((*list)[1].sha256, digestB);
    EXPECT_EQ((*list)[2].path, QStringLiteral("7za.dll"));
    // format then parse gives back the path without "./".
    EXPECT_EQ(parse(format(*list))->at(2).path, QStringLiteral("7za.dll"));

    const QByteArray refused[] = {
        digestA + "  ../pavlune.exe",
        digestA + "  /etc/passwd",
        digestA + "  cef79/../../x",
        digestA + "  cef79\\libcef.dll",
        digestA + "  ",
        digestA + " pavlune.exe",
        QByteArray(63, 'a') + "  x",
        QByteArray(64, 'A') + "  x",
        QByteArray(64, 'g') + "  x",
        digestA + "  cef79//libcef.dll",
    };
    // Each bad line follows a valid one, so one bad line must refuse the whole list, not just drop
    // that line.
    for (const QByteArray &line : refused)
        EXPECT_FALSE(parse(digestB + "  update.exe\n" + line + "\n")) << line.constData();
    // An empty input is a valid, empty list, not a failure.
    EXPECT_TRUE(parse(QByteArray()));
}

TEST(ShippedFiles, KeepsWhatChangedSinceItWasShippedUnlessTheShippedVersionIsHigher)
{
    const ShippedFile shipped{QStringLiteral("update.exe"), digestB};
    struct Case {
        const char *what;
        std::optional<QByteArray> recorded;
        UserFile user;
        QString shippedVersion;
        Action expected;
    };
    const Case cases[] = {
        {"missing", digestA, {false, {}, {}}, {}, Action::Copy},
        {"missing, never seeded", std::nullopt, {false, {}, {}}, {}, Action::Copy},
        {"already the shipped file", digestA, {true, digestB, {}}, {}, Action::UpToDate},
        {"untouched since the old package", digestA, {true, digestA, {}}, {}, Action::Copy},
        {"changed since (the updater's)", digestA, {true, digestC, {}}, {}, Action::Keep},
        {"there before any record", std::nullopt, {true, digestC, {}}, {}, Action::Keep},
        {"the updater's, older than the package's",
         digestA,
         {true, digestC, "1.0.0.5"},
         "1.0.0.6",
         Action::Copy},
        {"the updater's, older in a higher field",
         digestA,
         {true, digestC, "1.0.9.9"},
         "1.1.0.0",
         Action::Copy},
        {"the updater's, newer than the package's",
         digestA,
         {true, digestC, "1.0.0.10"},
         "1.0.0.9",
         Action::Keep},
        {"the updater's, the same version", digestA, {true, digestC, "1.0.0.6"}, "1.0.0.6", Action::Keep},
        {"the updater's, without a version", digestA, {true, digestC, ""}, "1.0.0.6", Action::Keep},
        {"the package's without a version", digestA, {true, digestC, "1.0.0.6"}, "", Action::Keep},
    };
    for (const Case &c : cases)
        EXPECT_EQ(actionFor(shipped, c.shippedVersion, c.recorded, c.user), c.expected) << c.what;
}
