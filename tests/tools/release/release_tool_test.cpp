/*
 * Checks the release tool from its command line to the folder it publishes. It covers the parser's
 * answers and messages, the rules for which files go out, how a manifest template is filled and
 * checked, and the status lines, then whole runs of the built tool on temporary folders. The
 * whole-run tests share two fixtures. ProgramFolder lays out a program folder with leftovers that
 * must stay out. Release makes a key pair in its constructor, so publish, file() and fields() rely
 * on it having run first. Output is checked from outside with the minisign and zstd command-line
 * tools, libarchive and the trust layer's own checks.
 */
#include "layers/trust/release_trust.h"
#include "tools/release/release_command.h"
#include "tools/release/release_rules.h"

#include "layers/trust/tool_run.h"
#include "support/test_files.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <optional>
#include <random>
#include <vector>

#include <archive.h>
#include <archive_entry.h>
#include <csignal>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

using release_tool::Command;

// Splits on single spaces and drops empty pieces, so "" gives an empty list, which is the "no
// command given" case. No test argument can hold a space.
QStringList words(const char *line)
{
    return QString::fromUtf8(line).split(u' ', Qt::SkipEmptyParts);
}

struct ParseCase {
    const char *line;
    // Besides the line, gives the expected message. PrintTo makes gtest show the command line, not
    // raw bytes, when a case fails.
    const char *error; // empty: the line parses
    friend void PrintTo(const ParseCase &c, std::ostream *os) { *os << c.line; }
};

class ReleaseCommandLine : public ::testing::TestWithParam<ParseCase>
{
};

TEST_P(ReleaseCommandLine, ParsesOrSaysWhy)
{
    // Checks the exact message, and that a command is present exactly when the message is empty.
    const release_tool::ParsedCommand parsed = release_tool::parseCommand(words(GetParam().line));
    EXPECT_EQ(parsed.error.toStdString(), GetParam().error);
    EXPECT_EQ(parsed.command.has_value(), parsed.error.isEmpty());
}

// The cases pin down several rules. A value's own error comes before the check for missing
// options: "publish --set =x" names --set, not the missing options. --expires-days takes a
// fraction of 1.5 but refuses 0, 0.99, negatives and exponent form. --rollout takes whole numbers
// 0 to 100 only. --from-release stands in for both --program-folder and --manifest, and cannot be
// given with --program-folder.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReleaseCommandLine,
    ::testing::Values(
        ParseCase{"keygen --public a.pub --secret a.key", ""},
        ParseCase{"sign --secret a.key --file 7za.dll x.dll", ""},
        ParseCase{"publish --program-folder d --out r --secret k --seq 3 --expires-days 30 --manifest m.json "
                  "--set WEB_HOST=shop:80",
                  ""},
        ParseCase{"", "no command given"}, ParseCase{"release", "unknown command \"release\""},
        ParseCase{"keygen --public a.pub", "missing: --secret"},
        ParseCase{"keygen --public a.pub --secret", "--secret needs a value"},
        ParseCase{"keygen --public a.pub --secret a.key --seq 3", "keygen does not take --seq"},
        ParseCase{"sign --secret a.key", "missing: the file to sign"},
        ParseCase{"sign --secret a.key x y", "unexpected argument \"y\""},
        ParseCase{"publish --program-folder d --out r --secret k --expires-days 30 --manifest m.json",
                  "missing: --seq"},
        ParseCase{"publish --program-folder d --out r --secret k --seq 0 --expires-days 30 --manifest m.json",
                  "--seq takes a whole number above 0, not \"0\""},
        ParseCase{
            "publish --program-folder d --out r --secret k --seq -3 --expires-days 30 --manifest m.json",
            "--seq takes a whole number above 0, not \"-3\""},
        ParseCase{
            "publish --program-folder d --out r --secret k --seq 3 --expires-days 99999 --manifest m.json",
            "--expires-days is more than a hundred years"},
        ParseCase{"publish --set =x", "--set takes NAME=VALUE, not \"=x\""},
        ParseCase{
            "publish --program-folder d --out r --secret k --seq 3 --expires-days 1.5 --manifest m.json", ""},
        ParseCase{"publish --program-folder d --out r --secret k --seq 3 --expires-days 0 --manifest m.json",
                  "refused: --expires-days 0 is shorter than a day; give 1 or more"},
        ParseCase{
            "publish --program-folder d --out r --secret k --seq 3 --expires-days 0.99 --manifest m.json",
            "refused: --expires-days 0.99 is shorter than a day; give 1 or more"},
        ParseCase{"publish --program-folder d --out r --secret k --seq 3 --expires-days -2 --manifest m.json",
                  "--expires-days takes a number of days, not \"-2\""},
        ParseCase{
            "publish --program-folder d --out r --secret k --seq 3 --expires-days 1e3 --manifest m.json",
            "--expires-days takes a number of days, not \"1e3\""},
        ParseCase{"status release", ""}, ParseCase{"status", "missing: the release folder"},
        ParseCase{"status a b", "unexpected argument \"b\""},
        ParseCase{"status release --seq 3", "status does not take --seq"},
        ParseCase{"publish --program-folder d --out r --secret k --seq 3 --expires-days 2 --manifest m.json "
                  "--rollout 10 --halt",
                  ""},
        ParseCase{"publish --from-release old --out r --secret k --seq 3 --expires-days 2", ""},
        ParseCase{"publish --from-release old --program-folder d --out r --secret k --seq 3 --expires-days 2",
                  "--from-release takes the place of --program-folder: give one"},
        ParseCase{"publish --out r --secret k --seq 3 --expires-days 2",
                  "missing: --program-folder (or --from-release), --manifest"},
        ParseCase{"publish --rollout 101",
                  "--rollout takes a share of the tills from 0 to 100 (percent), not \"101\""},
        ParseCase{"publish --rollout 5.5",
                  "--rollout takes a share of the tills from 0 to 100 (percent), not \"5.5\""},
        ParseCase{"publish --rollout -1",
                  "--rollout takes a share of the tills from 0 to 100 (percent), not \"-1\""},
        ParseCase{"status release --halt", "status does not take --halt"},
        ParseCase{"fleet a.log b.log --since 2026-12-01", ""}, ParseCase{"fleet", "missing: the access log"},
        ParseCase{"fleet a.log --until yesterday",
                  "--until takes YYYY-MM-DD or YYYY-MM-DDTHH:MM (UTC), not \"yesterday\""}));

TEST(ReleaseCommandLine, ReadsTheValues)
{
    // "B=x=y" shows that --set splits at the first '=' only, so B gets "x=y". Repeated --set
    // options collect into one map.
    const auto parsed = release_tool::parseCommand(words(
        "publish --program-folder dist --out rel --secret k.key --password-file pw --seq 12 --expires-days 7 "
        "--manifest m.json --set A=1 --set B=x=y"));
    ASSERT_TRUE(parsed.command.has_value());
    const Command &command = *parsed.command;
    EXPECT_EQ(command.kind, Command::Kind::Publish);
    EXPECT_EQ(command.programFolder, u"dist");
    EXPECT_EQ(command.releaseFolder, u"rel");
    EXPECT_EQ(command.passwordPath, u"pw");
    EXPECT_EQ(command.sequence, 12);
    EXPECT_EQ(command.expiresDays, 7);
    EXPECT_EQ(command.variables, (QMap<QString, QString>{{QStringLiteral("A"), QStringLiteral("1")},
                                                         {QStringLiteral("B"), QStringLiteral("x=y")}}));
}

TEST(ReleaseRules, WhatGoesIntoARelease)
{
    // Paths are relative to the program folder, with '/'. These are kept out: the runtime's cache
    // and User Data folders, folders ending ".unpacking", stale .minisig files, the packed .7z,
    // .zst copies, .zst-patch files and hidden .part downloads. "cef79/cachefile" going out shows
    // that only a folder named cache is excluded, not the prefix. "web/zst.txt" shows the .zst
    // rule matches a suffix, not a substring.
    const QList<std::pair<const char *, bool>> cases{
        {"pavlune.exe", true},
        {"update.exe", true},
        {"7za.dll", true},
        {"cef79/libcef.dll", true},
        {"cef79/locales/zh-CN.pak", true},
        {"web/logo.svg", true},
        {"cef79.7z", false},
        {"7za.dll.minisig", false},
        {"cef79/cache/index", false},
        {"cef79/User Data/Default/Cookies", false},
        {"cef79.unpacking/libcef.dll", false},
        {"other.unpacking", false},
        {"cef79/cachefile", true},
        {"pavlune.exe.zst", false},
        {"cef79/libcef.dll.0123abcd.zst-patch", false},
        {".pavlune.exe.part", false},
        {".pavlune.exe.part.record", false},
        {"web/zst.txt", true},
    };
    for (const auto &[path, released] : cases)
        EXPECT_EQ(release_rules::isReleased(QString::fromUtf8(path)), released) << path;
}

TEST(ReleaseRules, ManifestTemplateIsFilledCompletely)
{
    // Non-ASCII text beside the placeholder must come through the filling byte for byte.
    const QByteArray manifestTemplate =
        R"({"weburl": "http://${WEB_HOST}/index.html", "softname": "演示店"})";
    const auto filled = release_rules::fillTemplate(
        manifestTemplate, {{QStringLiteral("WEB_HOST"), QStringLiteral("shop.example")}});
    EXPECT_EQ(filled.error, QString());
    EXPECT_EQ(filled.text, R"({"weburl": "http://shop.example/index.html", "softname": "演示店"})");
    // A placeholder left without a --set value is an error that names the option to give, not an
    // empty fill.
    EXPECT_EQ(release_rules::fillTemplate(manifestTemplate, {}).error,
              QStringLiteral("the manifest still holds ${WEB_HOST}: give --set WEB_HOST=VALUE"));
    EXPECT_EQ(release_rules::fillTemplate("[1, 2]", {}).error,
              QStringLiteral("the manifest is not a JSON object"));
}

// Every member the shell reads, as a template gives it (the tool fills in updateversion).
const QByteArray completeManifest = R"({"upstr":"","isupdate":0,"isupupdate":1,"version":"260119",
    "subversion":"03","downupdateurl":"http://dl.example/static/update.exe","helpurl":"","remourl":"",
    "softname":"演示店","weburl":"http://shop.example/index.html"})";

TEST(ReleaseRules, TheManifestHoldsEveryMemberTheShellReadsWithItsType)
{
    const QByteArray filled = release_rules::withUpdaterVersion(completeManifest, QStringLiteral("1.0.0.5"));
    // Rebuilds the filled manifest with one member set to a JSON value or, given nullptr, removed.
    // The value is parsed inside brackets because QJsonDocument::fromJson takes only an array or
    // object at top level, so scalars like 1 or "1" need the wrapper.
    const auto with = [&filled](const char *member, const char *value) {
        QJsonObject object = QJsonDocument::fromJson(filled).object();
        if (value)
            object.insert(QLatin1String(member),
                          QJsonDocument::fromJson(QByteArray("[") + value + "]").array().at(0));
        else
            object.remove(QLatin1String(member));
        // The manifest is re-serialised, so member order and spacing may change; manifestProblem
        // is checked not to depend on them.
        return QJsonDocument(object).toJson();
    };
    // Each problem is one message. Where several apply, all are listed, each on a line indented by
    // two spaces, as the upstr and isUpdate case shows. Member names are case-sensitive, so
    // "isUpdate" leaves "isupdate" missing. Numbers must be whole: "1", true and 1.5 are refused.
    // trustedorigins, rollout and halt may be absent, but are checked when present.
    const struct {
        QByteArray manifest;
        const char *problem; // empty: the manifest holds
    } cases[] = {
        {filled, ""},
        {with("trustedorigins", R"(["https://pay.example.com"])"), ""},
        {with("isupdate", "1"), ""},
        {completeManifest, "\"updateversion\" is missing: it must be text (a JSON string)"},
        {with("weburl", nullptr), "\"weburl\" is missing: it must be text (a JSON string)"},
        {with("upstr", nullptr).replace("\"isupdate\"", "\"isUpdate\""),
         "\"upstr\" is missing: it must be text (a JSON string)\n  "
         "\"isupdate\" is missing: it must be a whole number"},
        {with("isupdate", R"("1")"), "\"isupdate\" must be a whole number, not \"1\""},
        {with("isupupdate", "true"), "\"isupupdate\" must be a whole number, not true"},
        {with("isupdate", "1.5"), "\"isupdate\" must be a whole number, not 1.5"},
        {with("version", "260119"), "\"version\" must be text (a JSON string), not 260119"},
        {with("softname", "null"), "\"softname\" must be text (a JSON string), not null"},
        {with("trustedorigins", R"("https://pay.example.com")"),
         "\"trustedorigins\" must be an array of addresses (JSON strings), not \"https://pay.example.com\""},
        {with("trustedorigins", "[1, 2]"),
         "\"trustedorigins\" must be an array of addresses (JSON strings), not [1,2]"},
        {with("rollout", "0"), ""},
        {with("rollout", "100"), ""},
        {with("halt", "1"), ""},
        {with("rollout", "101"), "\"rollout\" must be a whole number from 0 to 100, not 101"},
        {with("rollout", R"("10")"), "\"rollout\" must be a whole number from 0 to 100, not \"10\""},
        {with("rollout", "12.5"), "\"rollout\" must be a whole number from 0 to 100, not 12.5"},
        {with("halt", "2"), "\"halt\" must be a whole number from 0 to 1, not 2"},
        {with("halt", "true"), "\"halt\" must be a whole number from 0 to 1, not true"},
    };
    for (const auto &c : cases) {
        const QString problem = release_rules::manifestProblem(c.manifest);
        // *c.problem == 0 asks whether the expected text is empty.
        EXPECT_EQ(problem.isEmpty(), *c.problem == 0) << problem.toStdString();
        if (*c.problem) {
            EXPECT_EQ(problem, QStringLiteral("the manifest is not what the shell reads:\n  ") +
                                   QString::fromUtf8(c.problem));
        }
    }
    // A top-level array gets its own message, without the "not what the shell reads" heading.
    EXPECT_EQ(release_rules::manifestProblem("[1]"), QStringLiteral("the manifest is not a JSON object"));
}

TEST(ReleaseRules, UpdateversionIsTheUpdatersUnlessTheTemplateGivesOne)
{
    // completeManifest has no updateversion, so the updater's version passed in is inserted.
    const QJsonObject filled = QJsonDocument::fromJson(release_rules::withUpdaterVersion(
                                                           completeManifest, QStringLiteral("1.0.0.6")))
                                   .object();
    EXPECT_EQ(filled.value(u"updateversion").toString(), u"1.0.0.6");
    EXPECT_EQ(filled.value(u"softname").toString(), u"演示店");
    const QByteArray given = R"({"updateversion": "1.0.0.4", "version": "260119"})";
    // When the template already gives updateversion, the input comes back unchanged, not
    // re-serialised, so its bytes and member order stay as written.
    EXPECT_EQ(release_rules::withUpdaterVersion(given, QStringLiteral("1.0.0.6")), given)
        << "kept byte for byte";
}

TEST(ReleaseRules, StatusSaysTheDaysLeftAndWarnsBeforeTheTillsRefuse)
{
    // A fixed now makes statusLine's output the same on every run.
    constexpr qint64 now = 1'800'000'000; // 2027-01-15 08:00 UTC
    constexpr qint64 hour = 60 * 60, day = 24 * hour;
    // Traced against now: 30 days and an hour ahead reads "30 days left", so whole days round
    // down. One day, and 6 days 23 hours, both add the warning. Three hours gives "less than a
    // day". Five hours past expiry leaves 24 − 5 = 19 hours before tills refuse, while three days
    // past already refuses. No sequence and no expiry read as missing.
    const struct {
        std::optional<qint64> expiresIn;
        const char *line;
        bool current;
    } cases[] = {
        {30 * day + hour, "sequence 42, expiry 2027-02-14 09:00 UTC, 30 days left", true},
        {day, "sequence 42, expiry 2027-01-16 08:00 UTC, 1 day left - publish again before it runs out",
         true},
        {6 * day + 23 * hour,
         "sequence 42, expiry 2027-01-22 07:00 UTC, 6 days left - publish again before it runs out", true},
        {3 * hour, "sequence 42, expiry 2027-01-15 11:00 UTC, less than a day left - publish again now",
         true},
        {-5 * hour,
         "sequence 42, expiry 2027-01-15 03:00 UTC, EXPIRED: tills still take it for 19 hours, then show the "
         "last "
         "page they accepted - publish again now",
         false},
        {-3 * day,
         "sequence 42, expiry 2027-01-12 08:00 UTC, EXPIRED: tills refuse it and show the last page they "
         "accepted, "
         "without updates - publish again now",
         false},
        {std::nullopt, "missing, or its signature carries no sequence and expiry", false},
    };
    for (const auto &c : cases) {
        release_rules::DocumentStatus status{QStringLiteral("launch manifest"),
                                             QStringLiteral("manifest/api/index.php"), std::nullopt,
                                             std::nullopt};
        if (c.expiresIn) {
            status.sequence = 42;
            status.expires = now + *c.expiresIn;
        }
        // Starts as the opposite of the expected answer, so the check below proves statusLine
        // wrote current.
        bool current = !c.current;
        EXPECT_EQ(release_rules::statusLine(status, now, &current),
                  QStringLiteral("launch manifest (manifest/api/index.php): ") + QString::fromUtf8(c.line));
        EXPECT_EQ(current, c.current) << c.line;
    }
}

TEST(ReleaseRules, CommentsCarryTheFieldsTheProgramsRead)
{
    // Tab-separated name:value pairs. A file's comment names only its time and file name.
    EXPECT_EQ(release_rules::fileComment(1700000000, QStringLiteral("7za.dll")),
              "timestamp:1700000000\tfile:7za.dll");
    // A document's comment names index.php as its file and adds the sequence and expiry that
    // status and the tills read.
    EXPECT_EQ(release_rules::documentComment(1700000000, 12, 1702592000),
              "timestamp:1700000000\tfile:index.php\tseq:12\texpires:1702592000");
}

// A program folder like build/dist, with a run's leftovers that must stay out of a release.
struct ProgramFolder {
    // Each ProgramFolder gets its own temporary folder, removed with it. The program folder is its
    // "dist" subfolder.
    QTemporaryDir dir;
    QString path() const { return dir.filePath(QStringLiteral("dist")); }
    ProgramFolder()
    {
        // Both executables are the stamped fixture, whose version shows up later as
        // 65535.65535.0.1 in the update list.
        const QByteArray stamped = readFile(QStringLiteral(STAMPED_FIXTURE));
        writeFile(path() + "/pavlune.exe", stamped);
        writeFile(path() + "/update.exe", stamped);
        writeFile(path() + "/7za.dll", QByteArray("archive library ").repeated(1000));
        writeFile(path() + "/cef79/libcef.dll", QByteArray("browser runtime ").repeated(5000));
        writeFile(path() + "/cef79/locales/zh-CN.pak", "本地化");
        // From here to the .minisig line are a run's leftovers, which isReleased keeps out of
        // every release.
        writeFile(path() + "/cef79/cache/index", "a run's cache");
        writeFile(path() + "/cef79/User Data/Default/Cookies", "a run's cookies");
        writeFile(path() + "/cef79.unpacking/libcef.dll", "half unpacked");
        writeFile(path() + "/7za.dll.minisig", "a signature of an earlier build");
        // A non-ASCII file name, checked later through signing, the update list and the served
        // files.
        writeFile(path() + "/web/小票.txt", "receipt notes");
    }
};

struct Release {
    QTemporaryDir dir;
    // These initialisers use dir, which is declared first and so exists before them.
    QString publicKey = dir.filePath(QStringLiteral("maker.pub"));
    QString secretKey = dir.filePath(QStringLiteral("maker.key"));
    QString manifest = dir.filePath(QStringLiteral("manifest.json"));
    QString out = dir.filePath(QStringLiteral("release"));

    Release()
    {
        // Makes an unencrypted key pair, because no password is typed. Publishing and
        // resignManifest read the secret key without asking.
        const ToolRun keygen = runTool(QStringLiteral(QUORVEL_RELEASE_TOOL),
                                       {QStringLiteral("keygen"), QStringLiteral("--public"), publicKey,
                                        QStringLiteral("--secret"), secretKey});
        EXPECT_EQ(keygen.exitCode, 0) << keygen.output.toStdString();
        // Copies the demo manifest template, which needs both WEB_HOST and COMPONENT_HOST filled.
        writeFile(manifest, readFile(QStringLiteral(TEST_SOURCE_DIR "/demo/docs/manifest.json")));
    }

    ToolRun publish(const QString &programFolder, int sequence, const QStringList &more = {}) const
    {
        // Expiry is fixed at 30 days. Options in more come after these, and the "half a day" case
        // relies on its later --expires-days being the one the tool takes.
        QStringList arguments{QStringLiteral("publish"),
                              QStringLiteral("--program-folder"),
                              programFolder,
                              QStringLiteral("--out"),
                              out,
                              QStringLiteral("--secret"),
                              secretKey,
                              QStringLiteral("--seq"),
                              QString::number(sequence),
                              QStringLiteral("--expires-days"),
                              QStringLiteral("30"),
                              QStringLiteral("--manifest"),
                              manifest};
        // Fills both placeholders of the demo template, so the template check passes.
        for (const char *host : {"WEB_HOST", "COMPONENT_HOST"})
            arguments << QStringLiteral("--set")
                      << QStringLiteral("%1=shop.example:80").arg(QString::fromLatin1(host));
        return runTool(QStringLiteral(QUORVEL_RELEASE_TOOL), arguments + more);
    }

    QByteArray file(const QString &relative) const { return readFile(out + u'/' + relative); }

    QMap<QByteArray, QByteArray> fields(const QString &relative) const
    {
        // Reads the .minisig beside the published file. If it is missing or unreadable, the map is
        // empty, so value() gives empty bytes.
        const auto signature = minisign::readSignature(file(relative + QStringLiteral(".minisig")));
        return signature ? minisign::commentFields(signature->trustedComment)
                         : QMap<QByteArray, QByteArray>();
    }
};

// The items of a 7z archive, joined by commas (folders end in "/").
std::string archiveItems(const QString &path)
{
    // Lists entry names, folders with a trailing "/", sorted so the result does not depend on the
    // archive's order. An archive that cannot be opened gives "".
    QStringList items;
    struct archive *in = archive_read_new();
    archive_read_support_format_7zip(in);
    if (archive_read_open_filename(in, QFile::encodeName(path).constData(), 65536) == ARCHIVE_OK) {
        struct archive_entry *entry = nullptr;
        while (archive_read_next_header(in, &entry) == ARCHIVE_OK)
            items.append(QString::fromUtf8(archive_entry_pathname_utf8(entry)));
    }
    archive_read_free(in);
    items.sort();
    return items.join(u',').toStdString();
}

TEST(ReleaseTool, PublishesAProgramFolderThatMinisignAndTheProgramsVerify)
{
    const ProgramFolder program;
    const Release release;
    // Taken before publishing, so an expiry 30 days from the moment of publishing must lie between
    // before + 30 days and the time after the run + 30 days.
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    const ToolRun run = release.publish(program.path(), 5);
    ASSERT_EQ(run.exitCode, 0) << run.output.toStdString();

    // Every signature in the release verifies with the real minisign and says what it signs.
    QStringList signedFiles;
    // Walks every .minisig under the release folder, so a signature on any unexpected file makes
    // the list below differ.
    QDirIterator walk(release.out, {QStringLiteral("*.minisig")}, QDir::Files, QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        const QString signature = walk.next();
        // Removes ".minisig", eight characters, to get the signed file.
        const QString file = signature.chopped(8);
        signedFiles.append(QDir(release.out).relativeFilePath(file));
        // -H makes minisign accept only prehashed signatures, so each file must be signed in that
        // form.
        const ToolRun verify = runMinisign({QStringLiteral("-V"), QStringLiteral("-H"), QStringLiteral("-p"),
                                            release.publicKey, QStringLiteral("-m"), file});
        EXPECT_EQ(verify.exitCode, 0) << file.toStdString() << ": " << verify.output.toStdString();
    }
    signedFiles.sort();
    // The expected layout. files/static mirrors the released files. components/static holds
    // update.exe and, in its own folder, 7za.dll. components/Public holds the packed runtime. The
    // two signed documents sit under manifest/api and update/api.
    EXPECT_EQ(signedFiles,
              (QStringList{"components/Public/cef79.7z", "components/static/update.exe",
                           "components/static/zedurazori/7za.dll", "files/static/7za.dll",
                           "files/static/cef79/libcef.dll", "files/static/cef79/locales/zh-CN.pak",
                           "files/static/pavlune.exe", "files/static/update.exe", "files/static/web/小票.txt",
                           "manifest/api/index.php", "update/api/index.php"}));

    for (const QString &document :
         {QStringLiteral("manifest/api/index.php"), QStringLiteral("update/api/index.php")}) {
        // Both documents carry the sequence passed to publish and the file name index.php.
        const auto fields = release.fields(document);
        EXPECT_EQ(fields.value("file"), "index.php");
        EXPECT_EQ(fields.value("seq"), "5");
        const qint64 expires = fields.value("expires").toLongLong();
        EXPECT_GE(expires, before + 30 * 86400);
        EXPECT_LE(expires, QDateTime::currentSecsSinceEpoch() + 30 * 86400);
        // Runs the same document check the programs use, with the release's public key and the
        // present time.
        const auto check = release_trust::checkDocument(
            release.file(document), release.file(document + ".minisig"),
            minisign::readPublicKeys(readFile(release.publicKey)), QDateTime::currentSecsSinceEpoch(), 4);
        EXPECT_TRUE(check.good()) << release_trust::documentVerdictText(check.verdict).toStdString();
    }
    EXPECT_EQ(release.fields(QStringLiteral("components/Public/cef79.7z")).value("file"), "cef79.7z");
    EXPECT_EQ(release.fields(QStringLiteral("components/static/zedurazori/7za.dll")).value("file"),
              "7za.dll");
    EXPECT_EQ(release.fields(QStringLiteral("files/static/update.exe")).value("file"), "update.exe");
    EXPECT_EQ(release.fields(QStringLiteral("files/static/cef79/libcef.dll")).value("file"), "libcef.dll");

    const QJsonObject manifest =
        QJsonDocument::fromJson(release.file(QStringLiteral("manifest/api/index.php"))).object();
    // The demo template's ${WEB_HOST} is filled from the --set value given by publish.
    EXPECT_EQ(manifest.value(u"weburl").toString(), u"http://shop.example:80/index.html");
    // The packed runtime holds cef79's released contents only, with no cache or User Data, and
    // entries relative to cef79 itself.
    EXPECT_EQ(archiveItems(release.out + "/components/Public/cef79.7z"),
              "libcef.dll,locales/,locales/zh-CN.pak");

    // The update list: every released file with the size and sha256 of what the file server serves.
    const QJsonObject list =
        QJsonDocument::fromJson(release.file(QStringLiteral("update/api/index.php"))).object();
    EXPECT_EQ(list.value(u"status").toInt(), 1);
    QStringList targets;
    // The list's filename uses '/' and is served from files/static. tofilename is the path on the
    // till, with '\' separators.
    for (const QJsonValue &value : list.value(u"updatelist").toArray()) {
        const QJsonObject entry = value.toObject();
        const QString served = QStringLiteral("files/static/") + entry.value(u"filename").toString();
        const QByteArray bytes = release.file(served);
        targets.append(entry.value(u"tofilename").toString());
        EXPECT_EQ(entry.value(u"sha256").toString().toLatin1(),
                  QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex())
            << served.toStdString();
        EXPECT_EQ(entry.value(u"size").toString(), QString::number(bytes.size())) << served.toStdString();
        EXPECT_EQ(entry.value(u"ischeck_local").toInt(), 0);
        // Only .exe entries ask for a version check, and their version is the stamped fixture's.
        // Other entries leave version empty.
        const bool executable = served.endsWith(u".exe");
        EXPECT_EQ(entry.value(u"ischeck_version").toInt(), executable ? 1 : 0) << served.toStdString();
        EXPECT_EQ(entry.value(u"version").toString(), executable ? u"65535.65535.0.1" : u"")
            << served.toStdString();
        EXPECT_FALSE(entry.value(u"uptime").toString().isEmpty());
    }
    // 7za.dll.minisig goes out as an entry of its own, a signature made in the release, not the
    // stale one in the program folder.
    EXPECT_EQ(targets,
              (QStringList{"7za.dll", "7za.dll.minisig", "cef79\\libcef.dll", "cef79\\locales\\zh-CN.pak",
                           "pavlune.exe", "update.exe", "web\\小票.txt"}));
    // Checks the served 7za.dll against the .minisig beside it and the name it should carry.
    EXPECT_TRUE(release_trust::checkFileOnDisk(release.out + "/files/static/7za.dll",
                                               QStringLiteral("7za.dll"),
                                               minisign::readPublicKeys(readFile(release.publicKey))));
}

TEST(ReleaseTool, RefusesToPublishASequenceNotAboveTheReleasedOne)
{
    const ProgramFolder program;
    const Release release;
    // Sequence 5 is now the release folder's.
    ASSERT_EQ(release.publish(program.path(), 5).exitCode, 0);
    const QByteArray published = release.file(QStringLiteral("update/api/index.php.minisig"));
    // Equal (5) and lower (4) sequences are both refused with exit 1, and the signed list stays
    // byte for byte as it was.
    for (const int sequence : {5, 4}) {
        const ToolRun again = release.publish(program.path(), sequence);
        EXPECT_EQ(again.exitCode, 1);
        EXPECT_TRUE(again.output.contains("already holds sequence 5")) << again.output.toStdString();
        EXPECT_EQ(release.file(QStringLiteral("update/api/index.php.minisig")), published);
    }
    // A higher sequence publishes again, and the list's signature carries it.
    const ToolRun next = release.publish(program.path(), 6);
    EXPECT_EQ(next.exitCode, 0) << next.output.toStdString();
    EXPECT_EQ(release.fields(QStringLiteral("update/api/index.php")).value("seq"), "6");
}

TEST(ReleaseTool, TakesTheProgramFoldersPackedRuntimeAsItIs)
{
    const ProgramFolder program;
    // A cef79.7z already in the program folder is published unchanged, not packed anew, though
    // isReleased keeps it out of files/static.
    writeFile(program.path() + "/cef79.7z", "the build's own cef79.7z");
    const Release release;
    ASSERT_EQ(release.publish(program.path(), 1).exitCode, 0);
    EXPECT_EQ(release.file(QStringLiteral("components/Public/cef79.7z")), "the build's own cef79.7z");
}

TEST(ReleaseTool, PublishesFromFoldersGivenRelativeToTheWorkingFolder)
{
    const ProgramFolder program;
    const Release release;
    // runTool's third argument is what the tool reads on standard input, and its fourth is the
    // working folder. "dist" and "release" then resolve under the fixture's temporary folder.
    const ToolRun run = runTool(
        QStringLiteral(QUORVEL_RELEASE_TOOL),
        {QStringLiteral("publish"), QStringLiteral("--program-folder"), QStringLiteral("dist"),
         QStringLiteral("--out"), QStringLiteral("release"), QStringLiteral("--secret"), release.secretKey,
         QStringLiteral("--seq"), QStringLiteral("1"), QStringLiteral("--expires-days"), QStringLiteral("1"),
         QStringLiteral("--manifest"), QStringLiteral(TEST_SOURCE_DIR "/demo/docs/manifest.json"),
         QStringLiteral("--set"), QStringLiteral("WEB_HOST=shop.example"), QStringLiteral("--set"),
         QStringLiteral("COMPONENT_HOST=shop.example")},
        {}, program.dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.output.toStdString();
    // The release lands in the working folder, not beside the tool.
    const QString published = program.dir.filePath(QStringLiteral("release/"));
    EXPECT_EQ(readFile(published + "files/static/cef79/libcef.dll"),
              readFile(program.path() + "/cef79/libcef.dll"));
    EXPECT_TRUE(archiveItems(published + "components/Public/cef79.7z").starts_with("libcef.dll,"));
}

TEST(ReleaseTool, SignsWithAnEncryptedMinisignKeyAndRefusesToOverwriteAKey)
{
    QTemporaryDir dir;
    const QString publicKey = dir.filePath(QStringLiteral("ms.pub"));
    const QString secretKey = dir.filePath(QStringLiteral("ms.key"));
    // minisign -G asks for the password twice and reads both from standard input here, so this key
    // is encrypted.
    const ToolRun keygen =
        runMinisign({QStringLiteral("-G"), QStringLiteral("-p"), publicKey, QStringLiteral("-s"), secretKey},
                    "till-password\ntill-password\n");
    ASSERT_EQ(keygen.exitCode, 0) << keygen.output.toStdString();
    const QString password = dir.filePath(QStringLiteral("password"));
    // The trailing newline is part of the file, and signing succeeds with it.
    writeFile(password, "till-password\n");
    const QString data = dir.filePath(QStringLiteral("cef79.7z"));
    writeFile(data, "a runtime archive");

    const ToolRun sign = runTool(QStringLiteral(QUORVEL_RELEASE_TOOL),
                                 {QStringLiteral("sign"), QStringLiteral("--secret"), secretKey,
                                  QStringLiteral("--password-file"), password, data});
    ASSERT_EQ(sign.exitCode, 0) << sign.output.toStdString();
    const ToolRun verify =
        runMinisign({QStringLiteral("-V"), QStringLiteral("-p"), publicKey, QStringLiteral("-m"), data});
    EXPECT_EQ(verify.exitCode, 0) << verify.output.toStdString();
    // The trusted comment names the signed file as cef79.7z.
    EXPECT_TRUE(verify.output.contains("\tfile:cef79.7z")) << verify.output.toStdString();

    const ToolRun overwrite =
        runTool(QStringLiteral(QUORVEL_RELEASE_TOOL),
                {QStringLiteral("keygen"), QStringLiteral("--public"),
                 dir.filePath(QStringLiteral("new.pub")), QStringLiteral("--secret"), secretKey});
    // An existing secret key ends keygen with exit 1. The new public key file is not written
    // either, so the check comes before any writing.
    EXPECT_EQ(overwrite.exitCode, 1);
    EXPECT_TRUE(overwrite.output.contains("exists already")) << overwrite.output.toStdString();
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("new.pub"))));
}

} // namespace

namespace
{

// The built tool's path, given by the build.
const QString tool = QStringLiteral(QUORVEL_RELEASE_TOOL);

// The release folder's manifest signed anew by the maker's key with another expiry, as a release
// published that long ago would carry.
void resignManifest(const Release &release, qint64 expires)
{
    // Release's keygen set no password, so reading its secret key needs none.
    const auto key = minisign::readSecretKey(readFile(release.secretKey));
    ASSERT_TRUE(key.has_value());
    const QString manifest = release.out + QStringLiteral("/manifest/api/index.php");
    // Signs with the sequence 5 used by the status test, stamped a day before the chosen expiry.
    writeFile(manifest + ".minisig",
              minisign::sign(readFile(manifest), *key,
                             release_rules::documentComment(expires - 86400, 5, expires)));
}

TEST(ReleaseTool, StatusGivesEachDocumentsSequenceAndDaysLeftAndFailsOnceOneRunsOut)
{
    const ProgramFolder program;
    const Release release;
    // Before any publish, status reports the documents as missing and exits 1.
    const ToolRun empty = runTool(tool, {QStringLiteral("status"), release.out});
    EXPECT_EQ(empty.exitCode, 1);
    EXPECT_TRUE(empty.output.contains("launch manifest (manifest/api/index.php): missing"))
        << empty.output.toStdString();

    ASSERT_EQ(release.publish(program.path(), 5).exitCode, 0);
    const ToolRun current = runTool(tool, {QStringLiteral("status"), release.out});
    EXPECT_EQ(current.exitCode, 0) << current.output.toStdString();
    // Empty pieces are skipped, so a final newline does not add a line.
    const QStringList lines = QString::fromUtf8(current.output).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << current.output.toStdString();
    EXPECT_TRUE(lines[0].startsWith(u"launch manifest (manifest/api/index.php): sequence 5, expiry "));
    EXPECT_TRUE(lines[1].startsWith(u"update list (update/api/index.php): sequence 5, expiry "));
    // 30 days from the publishing, a second or two ago.
    for (const QString &line : lines)
        EXPECT_TRUE(line.endsWith(u", 29 days left") || line.endsWith(u", 30 days left"))
            << line.toStdString();

    // Three days past expiry is beyond the one-day grace the status line describes, so status
    // fails.
    resignManifest(release, QDateTime::currentSecsSinceEpoch() - 3 * 86400);
    const ToolRun expired = runTool(tool, {QStringLiteral("status"), release.out});
    EXPECT_EQ(expired.exitCode, 1);
    EXPECT_TRUE(expired.output.contains("EXPIRED: tills refuse it")) << expired.output.toStdString();
}

TEST(ReleaseTool, PublishRefusesWhatTheShellCannotReadAndFillsInTheUpdatersVersion)
{
    const ProgramFolder program;
    const Release release;
    const QString updaterVersion = QStringLiteral("65535.65535.0.1"); // the stamped fixture's
    // A refused case leaves the published manifest as it was. A published one is read back for its
    // updateversion.
    const struct {
        const char *name;
        QByteArray manifest;
        QStringList more; // arguments after the usual ones
        int exitCode;
        const char *said;          // in the output
        const char *updateversion; // the published manifest's, when it was published
    } cases[] = {
        {"no weburl",
         R"({"upstr":"","isupdate":0,"isupupdate":0,"version":"260119","subversion":"03","downupdateurl":"",
             "helpurl":"","remourl":"","softname":"店"})",
         {},
         1,
         "refused: the manifest is not what the shell reads:\n  \"weburl\" is missing",
         nullptr},
        {"a flag as text",
         R"({"upstr":"","isupdate":"1","isupupdate":0,"version":"260119","subversion":"03","downupdateurl":"",
             "helpurl":"","remourl":"","softname":"店","weburl":"http://${WEB_HOST}/"})",
         {},
         1,
         "\"isupdate\" must be a whole number, not \"1\"",
         nullptr},
        {"half a day",
         readFile(QStringLiteral(TEST_SOURCE_DIR "/demo/docs/manifest.json")),
         {QStringLiteral("--expires-days"), QStringLiteral("0.5")},
         2,
         "refused: --expires-days 0.5 is shorter than a day",
         nullptr},
        {"updateversion filled in",
         R"({"upstr":"","isupdate":0,"isupupdate":1,"version":"260119","subversion":"03",
             "downupdateurl":"http://${COMPONENT_HOST}/static/update.exe","helpurl":"","remourl":"",
             "softname":"店","weburl":"http://${WEB_HOST}/"})",
         {},
         0,
         "published sequence",
         "65535.65535.0.1"},
        {"updateversion given",
         readFile(QStringLiteral(TEST_SOURCE_DIR "/demo/docs/manifest.json")),
         {},
         0,
         "warning: the manifest's updateversion \"1.0.0.5\" is not the version of",
         "1.0.0.5"},
    };
    // Counts up in every case, refused or not. A refused publish records nothing, so the next
    // sequence is still above the last published one.
    int sequence = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(release.manifest, c.manifest);
        const QByteArray before = release.file(QStringLiteral("manifest/api/index.php"));
        // "half a day" exits 2, not 1: its refusal comes from argument checking, before any
        // manifest is read.
        const ToolRun run = release.publish(program.path(), ++sequence, c.more);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.output.toStdString();
        EXPECT_TRUE(run.output.contains(c.said)) << run.output.toStdString();
        const QByteArray published = release.file(QStringLiteral("manifest/api/index.php"));
        if (!c.updateversion) {
            EXPECT_EQ(published, before) << "a refused manifest is never published";
            continue;
        }
        EXPECT_EQ(QJsonDocument::fromJson(published).object().value(u"updateversion").toString(),
                  QString::fromLatin1(c.updateversion));
        // A warning appears exactly when the published updateversion is not the stamped updater's.
        EXPECT_EQ(run.output.contains("warning:"), QString::fromLatin1(c.updateversion) != updaterVersion);
    }
}

// What a terminal showed, and the tool's end.
struct TerminalRun {
    // Stays -1 when forking fails, when the tool hangs and is killed, or when it ends by a signal.
    int exitCode = -1;
    QByteArray shown;
};

// Runs the tool on a terminal of its own (a pseudo-terminal): once it has asked for the password,
// types the line as a user would.
TerminalRun runOnTerminal(const QStringList &arguments, const QByteArray &typed)
{
    // words owns the bytes that argv points into, so it must not change after the pointers are
    // taken, and must live until execv.
    std::vector<QByteArray> words{QFile::encodeName(tool)};
    for (const QString &argument : arguments)
        words.push_back(argument.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    TerminalRun run;
    int terminal = -1;
    // forkpty gives the child the pseudo-terminal as its controlling terminal, so the tool sees a
    // terminal and asks for the password there.
    const pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
    if (child < 0)
        return run;
    if (child == 0) {
        // If execv fails, the child leaves with _exit so it does not run the test process's exit
        // handlers twice.
        execv(argv[0], argv.data());
        _exit(127);
    }
    bool typedYet = false;
    QElapsedTimer clock;
    clock.start();
    // Decrypting the key takes scrypt's time: a minute at most on a busy machine.
    while (clock.elapsed() < 60000) {
        pollfd ready{terminal, POLLIN, 0};
        if (poll(&ready, 1, 200) > 0) {
            char buffer[512];
            const ssize_t got = read(terminal, buffer, sizeof buffer);
            // On Linux, reading the master once the child's side is closed fails rather than
            // returning 0, so both end the loop.
            if (got <= 0)
                break; // the tool ended and closed its side
            run.shown.append(buffer, got);
        }
        // Types the password once, only after the prompt appears, as a user would.
        if (!typedYet && run.shown.contains("Password for ")) {
            typedYet = true;
            const QByteArray line = typed + '\n';
            if (write(terminal, line.constData(), size_t(line.size())) != line.size())
                break;
        }
    }
    // Closing the master hangs up the child's terminal if it is still running.
    close(terminal);
    int status = 0;
    pid_t ended = 0;
    // Polls up to 100 times 0.1 s, about ten seconds, for the tool to end.
    for (int tries = 0; tries < 100 && (ended = waitpid(child, &status, WNOHANG)) == 0; ++tries)
        usleep(100000);
    if (ended == 0) {
        kill(child, SIGKILL); // it hung: the test says so rather than waiting with it
        waitpid(child, &status, 0);
        return run;
    }
    // exitCode is set only on a normal exit.
    if (WIFEXITED(status))
        run.exitCode = WEXITSTATUS(status);
    return run;
}

TEST(ReleaseTool, AsksForAnEncryptedKeysPasswordOnTheTerminalAndSaysPlainlyWhenItIsWrong)
{
    QTemporaryDir dir;
    const QString publicKey = dir.filePath(QStringLiteral("ms.pub"));
    const QString secretKey = dir.filePath(QStringLiteral("ms.key"));
    const ToolRun keygen =
        runMinisign({QStringLiteral("-G"), QStringLiteral("-p"), publicKey, QStringLiteral("-s"), secretKey},
                    "till-password\ntill-password\n");
    ASSERT_EQ(keygen.exitCode, 0) << keygen.output.toStdString();
    const QString data = dir.filePath(QStringLiteral("7za.dll"));
    writeFile(data, "an archive library");

    // The wrong password runs first, so its check that no .minisig exists is not spoiled by the
    // later success.
    const struct {
        const char *typed;
        int exitCode;
        const char *said;
    } cases[] = {
        {"wrong-password", 1, "quorvel-release: wrong password for "},
        {"till-password", 0, "signed "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        const TerminalRun run =
            runOnTerminal({QStringLiteral("sign"), QStringLiteral("--secret"), secretKey, data}, c.typed);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.shown.toStdString();
        // The prompt names the key's path, and the typed password never appears on the terminal,
        // so the tool turns echo off.
        EXPECT_TRUE(run.shown.contains("Password for " + QFile::encodeName(secretKey) + ": "))
            << run.shown.toStdString();
        EXPECT_TRUE(run.shown.contains(c.said)) << run.shown.toStdString();
        EXPECT_FALSE(run.shown.contains(c.typed)) << "the password was shown as it was typed";
        EXPECT_EQ(QFile::exists(data + ".minisig"), c.exitCode == 0);
    }
    const ToolRun verify =
        runMinisign({QStringLiteral("-V"), QStringLiteral("-p"), publicKey, QStringLiteral("-m"), data});
    EXPECT_EQ(verify.exitCode, 0) << verify.output.toStdString();

    // No terminal (a script, a cron job): it says what to do instead of waiting.
    const ToolRun script = runTool(
        tool, {QStringLiteral("sign"), QStringLiteral("--secret"), secretKey, data}, "till-password\n");
    EXPECT_EQ(script.exitCode, 1);
    EXPECT_TRUE(
        script.output.contains("is encrypted: give its password with --password-file FILE, or run the "
                               "command on a terminal to type it"))
        << script.output.toStdString();
}

// The share and the halt are signed into both documents; the way back publishes an earlier
// release's very files and manifest under a new sequence, for every till again.
TEST(ReleaseTool, SignsTheShareAndHaltAndGoesBackToAnEarlierReleaseInOneStep)
{
    const ProgramFolder program;
    const Release release;
    // Reads one member of a published document. toInt(-1) below tells an absent member from 0.
    const auto member = [&release](const char *document, const char *name) {
        return QJsonDocument::fromJson(release.file(QString::fromLatin1(document)))
            .object()
            .value(QLatin1String(name));
    };
    ToolRun run = release.publish(program.path(), 1, {QStringLiteral("--rollout"), QStringLiteral("10")});
    ASSERT_EQ(run.exitCode, 0) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains("for 10 % of the tills")) << run.output.toStdString();
    EXPECT_EQ(member("manifest/api/index.php", "rollout").toInt(-1), 10);
    EXPECT_EQ(member("manifest/api/index.php", "halt").toInt(-1), 0);
    EXPECT_EQ(member("update/api/index.php", "rollout").toInt(-1), 10);

    // A copy of release 1 as the maker keeps it, then release 2 with other bytes.
    QTemporaryDir kept;
    const QString firstRelease = kept.filePath(QStringLiteral("release-1"));
    // cp -a keeps a copy of release 1 before release 2 changes the program folder.
    ASSERT_EQ(QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), release.out, firstRelease}), 0);
    writeFile(program.path() + "/web/小票.txt", "receipt notes of release 2");
    writeFile(program.path() + "/web/new-in-2.txt", "only in release 2");
    // --halt is signed into both documents, and the tool says HALTED.
    run = release.publish(program.path(), 2, {QStringLiteral("--halt")});
    ASSERT_EQ(run.exitCode, 0) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains("HALTED")) << run.output.toStdString();
    EXPECT_EQ(member("manifest/api/index.php", "halt").toInt(-1), 1);
    EXPECT_EQ(member("update/api/index.php", "halt").toInt(-1), 1);

    // Neither --program-folder nor --manifest is given: both come from the earlier release folder.
    const QStringList back{QStringLiteral("publish"),
                           QStringLiteral("--from-release"),
                           firstRelease,
                           QStringLiteral("--out"),
                           release.out,
                           QStringLiteral("--secret"),
                           release.secretKey,
                           QStringLiteral("--seq"),
                           QStringLiteral("3"),
                           QStringLiteral("--expires-days"),
                           QStringLiteral("30")};
    run = runTool(QStringLiteral(QUORVEL_RELEASE_TOOL), back);
    ASSERT_EQ(run.exitCode, 0) << run.output.toStdString();
    // Going back resets the share to 100 % and the halt to 0 rather than copying release 1's 10 %,
    // so every till takes it.
    EXPECT_TRUE(run.output.contains("for 100 % of the tills")) << run.output.toStdString();
    EXPECT_EQ(release.fields(QStringLiteral("update/api/index.php")).value("seq"), "3");
    EXPECT_EQ(release.fields(QStringLiteral("manifest/api/index.php")).value("seq"), "3");
    EXPECT_EQ(member("manifest/api/index.php", "halt").toInt(-1), 0);
    EXPECT_EQ(member("manifest/api/index.php", "rollout").toInt(-1), 100);
    // The receipt notes are release 1's bytes again, and the file only release 2 added is no
    // longer listed.
    EXPECT_EQ(release.file(QStringLiteral("files/static/web/小票.txt")), "receipt notes");
    EXPECT_EQ(release.file(QStringLiteral("components/Public/cef79.7z")),
              readFile(firstRelease + QStringLiteral("/components/Public/cef79.7z")));
    const QJsonArray listed = member("update/api/index.php", "updatelist").toArray();
    QStringList names;
    for (const QJsonValue &entry : listed)
        names << entry.toObject().value(u"filename").toString();
    EXPECT_FALSE(names.contains(QStringLiteral("web/new-in-2.txt"))) << names.join(u',').toStdString();
    EXPECT_TRUE(names.contains(QStringLiteral("web/小票.txt")));
    // Every listed file is the one the list vouches for.
    for (const QJsonValue &entry : listed) {
        const QJsonObject file = entry.toObject();
        const QByteArray bytes =
            release.file(QStringLiteral("files/static/") + file.value(u"filename").toString());
        EXPECT_EQ(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex(),
                  file.value(u"sha256").toString().toLatin1())
            << file.value(u"filename").toString().toStdString();
    }
    // The way back into the release folder itself is refused (nothing to go back to).
    QStringList itself = back;
    // Index 2 is the --from-release value and index 8 the --seq value. Sequence 4 is above 3, so
    // the refusal can only come from naming the release folder itself.
    itself[2] = release.out;
    itself[8] = QStringLiteral("4");
    run = runTool(QStringLiteral(QUORVEL_RELEASE_TOOL), itself);
    EXPECT_NE(run.exitCode, 0);
    EXPECT_TRUE(run.output.contains("names the release folder itself")) << run.output.toStdString();
}

// Patches from each earlier release and compressed copies, listed beside the full file as
// optional members; zstd's own tool applies them, so any zstd decoder can.
TEST(ReleaseTool, ListsPatchesFromEarlierReleasesAndCompressedCopiesThatPay)
{
    const ProgramFolder program;
    const Release release;
    // The same text ProgramFolder writes, changed here before each release.
    QByteArray runtime = QByteArray("browser runtime ").repeated(5000);
    // 200,000 bytes from a fixed seed: the same every run, and too random to compress.
    QByteArray noise(200000, Qt::Uninitialized);
    std::mt19937 random(32);
    // char() keeps only the low byte of each 32-bit draw.
    for (char &byte : noise)
        byte = char(random());
    writeFile(program.path() + "/web/noise.bin", noise);
    QTemporaryDir kept;
    QStringList previous;
    for (int sequence = 1; sequence <= 2; ++sequence) {
        // Replaces 16 bytes at offset 1000, then at 2000, with 17 bytes ("release release " plus
        // the digit). Each release's runtime differs a little from the one before.
        runtime.replace(sequence * 1000, 16,
                        QByteArray("release ").repeated(2) + QByteArray::number(sequence));
        writeFile(program.path() + "/cef79/libcef.dll", runtime);
        ASSERT_EQ(release.publish(program.path(), sequence).exitCode, 0);
        previous << kept.filePath(QStringLiteral("release-%1").arg(sequence));
        // Keeps each release as published, to serve as a patch base for release 3.
        ASSERT_EQ(
            QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), release.out, previous.last()}), 0);
    }
    // Release 3 grows the file as well, so each patch must add bytes, not just change them.
    runtime.append(QByteArray("new in release 3 "));
    writeFile(program.path() + "/cef79/libcef.dll", runtime);
    // --previous takes every kept release, so one patch per earlier release is expected.
    const ToolRun run =
        release.publish(program.path(), 3, QStringList{QStringLiteral("--previous")} + previous);
    ASSERT_EQ(run.exitCode, 0) << run.output.toStdString();

    QMap<QString, QJsonObject> entries;
    for (const QJsonValue &value :
         QJsonDocument::fromJson(release.file(QStringLiteral("update/api/index.php")))
             .object()
             .value(u"updatelist")
             .toArray())
        entries.insert(value.toObject().value(u"filename").toString(), value.toObject());
    const QJsonObject runtimeEntry = entries.value(QStringLiteral("cef79/libcef.dll"));
    EXPECT_EQ(runtimeEntry.value(u"size").toString(), QString::number(runtime.size()));
    const QJsonArray patches = runtimeEntry.value(u"patches").toArray();
    // Patches come in the order of the --previous folders, which the loop below relies on.
    ASSERT_EQ(patches.size(), 2) << "one from each earlier release";
    QTemporaryDir scratch;
    for (int i = 0; i < 2; ++i) {
        const QJsonObject patch = patches.at(i).toObject();
        const QString base = previous.at(i) + QStringLiteral("/files/static/cef79/libcef.dll");
        // Each patch names the SHA-256 of its base, the file as that earlier release served it.
        EXPECT_EQ(patch.value(u"base_sha256").toString().toLatin1(),
                  QCryptographicHash::hash(readFile(base), QCryptographicHash::Sha256).toHex());
        const QString stored =
            release.out + QStringLiteral("/files/static/") + patch.value(u"filename").toString();
        EXPECT_TRUE(patch.value(u"filename").toString().endsWith(u".zst-patch"));
        EXPECT_EQ(patch.value(u"size").toInteger(), QFileInfo(stored).size());
        // A patch must be less than half the full file, or the check fails.
        EXPECT_LT(patch.value(u"size").toInteger() * 2, runtime.size());
        const QString out = scratch.filePath(QStringLiteral("patched-%1").arg(i));
        // The zstd tool itself, with the same long window and the old file as base, must rebuild
        // the new runtime exactly.
        EXPECT_EQ(
            QProcess::execute(QStringLiteral("zstd"),
                              {QStringLiteral("-q"), QStringLiteral("-d"), QStringLiteral("--long=31"),
                               QStringLiteral("--patch-from=") + base, stored, QStringLiteral("-o"), out}),
            0);
        EXPECT_EQ(readFile(out), runtime);
    }
    const QJsonObject copy = runtimeEntry.value(u"zstd").toObject();
    EXPECT_EQ(copy.value(u"filename").toString(), u"cef79/libcef.dll.zst");
    const QString copyOut = scratch.filePath(QStringLiteral("copy"));
    EXPECT_EQ(QProcess::execute(QStringLiteral("zstd"),
                                {QStringLiteral("-q"), QStringLiteral("-d"), QStringLiteral("--long=31"),
                                 release.out + QStringLiteral("/files/static/cef79/libcef.dll.zst"),
                                 QStringLiteral("-o"), copyOut}),
              0);
    EXPECT_EQ(readFile(copyOut), runtime);
    // The copy is listed only when it is at most nine tenths of the full size: size × 10 ≤ full ×
    // 9.
    EXPECT_LE(copy.value(u"size").toInteger() * 10, runtime.size() * 9);

    // A file no release changed has no patch; one that does not compress has no copy.
    EXPECT_FALSE(entries.value(QStringLiteral("7za.dll")).contains(u"patches"));
    // 7za.dll did not change across releases, so it has no patch, but its repeated text
    // compresses, so it has a copy.
    EXPECT_TRUE(entries.value(QStringLiteral("7za.dll")).contains(u"zstd"));
    // The random file fails the nine-tenths test, so it gets neither a listing nor a file on the
    // server.
    EXPECT_FALSE(entries.value(QStringLiteral("web/noise.bin")).contains(u"zstd"));
    EXPECT_FALSE(QFileInfo::exists(release.out + QStringLiteral("/files/static/web/noise.bin.zst")));
    // The frames are no files of the release themselves.
    EXPECT_FALSE(entries.contains(QStringLiteral("cef79/libcef.dll.zst")));
}

} // namespace
