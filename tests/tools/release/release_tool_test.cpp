#include "layers/trust/release_trust.h"
#include "tools/release/release_command.h"
#include "tools/release/release_rules.h"

#include "layers/trust/tool_run.h"
#include "support/test_files.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <archive.h>
#include <archive_entry.h>

namespace
{

using release_tool::Command;

QStringList words(const char *line)
{
    return QString::fromUtf8(line).split(u' ', Qt::SkipEmptyParts);
}

struct ParseCase {
    const char *line;
    const char *error; // empty: the line parses
    friend void PrintTo(const ParseCase &c, std::ostream *os) { *os << c.line; }
};

class ReleaseCommandLine : public ::testing::TestWithParam<ParseCase>
{
};

TEST_P(ReleaseCommandLine, ParsesOrSaysWhy)
{
    const release_tool::ParsedCommand parsed = release_tool::parseCommand(words(GetParam().line));
    EXPECT_EQ(parsed.error.toStdString(), GetParam().error);
    EXPECT_EQ(parsed.command.has_value(), parsed.error.isEmpty());
}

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
        ParseCase{"publish --set =x", "--set takes NAME=VALUE, not \"=x\""}));

TEST(ReleaseCommandLine, ReadsTheValues)
{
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
    };
    for (const auto &[path, released] : cases)
        EXPECT_EQ(release_rules::isReleased(QString::fromUtf8(path)), released) << path;
}

TEST(ReleaseRules, ManifestTemplateIsFilledCompletely)
{
    const QByteArray manifestTemplate =
        R"({"weburl": "http://${WEB_HOST}/index.html", "softname": "演示店"})";
    const auto filled = release_rules::fillTemplate(
        manifestTemplate, {{QStringLiteral("WEB_HOST"), QStringLiteral("shop.example")}});
    EXPECT_EQ(filled.error, QString());
    EXPECT_EQ(filled.text, R"({"weburl": "http://shop.example/index.html", "softname": "演示店"})");
    EXPECT_EQ(release_rules::fillTemplate(manifestTemplate, {}).error,
              QStringLiteral("the manifest still holds ${WEB_HOST}: give --set WEB_HOST=VALUE"));
    EXPECT_EQ(release_rules::fillTemplate("[1, 2]", {}).error,
              QStringLiteral("the manifest is not a JSON object"));
}

TEST(ReleaseRules, CommentsCarryTheFieldsTheProgramsRead)
{
    EXPECT_EQ(release_rules::fileComment(1700000000, QStringLiteral("7za.dll")),
              "timestamp:1700000000\tfile:7za.dll");
    EXPECT_EQ(release_rules::documentComment(1700000000, 12, 1702592000),
              "timestamp:1700000000\tfile:index.php\tseq:12\texpires:1702592000");
}

// A program folder like build/dist, with a run's leftovers that must stay out of a release.
struct ProgramFolder {
    QTemporaryDir dir;
    QString path() const { return dir.filePath(QStringLiteral("dist")); }
    ProgramFolder()
    {
        const QByteArray stamped = readFile(QStringLiteral(STAMPED_FIXTURE));
        writeFile(path() + "/pavlune.exe", stamped);
        writeFile(path() + "/update.exe", stamped);
        writeFile(path() + "/7za.dll", QByteArray("archive library ").repeated(1000));
        writeFile(path() + "/cef79/libcef.dll", QByteArray("browser runtime ").repeated(5000));
        writeFile(path() + "/cef79/locales/zh-CN.pak", "本地化");
        writeFile(path() + "/cef79/cache/index", "a run's cache");
        writeFile(path() + "/cef79/User Data/Default/Cookies", "a run's cookies");
        writeFile(path() + "/cef79.unpacking/libcef.dll", "half unpacked");
        writeFile(path() + "/7za.dll.minisig", "a signature of an earlier build");
        writeFile(path() + "/web/小票.txt", "receipt notes");
    }
};

struct Release {
    QTemporaryDir dir;
    QString publicKey = dir.filePath(QStringLiteral("maker.pub"));
    QString secretKey = dir.filePath(QStringLiteral("maker.key"));
    QString manifest = dir.filePath(QStringLiteral("manifest.json"));
    QString out = dir.filePath(QStringLiteral("release"));

    Release()
    {
        const ToolRun keygen = runTool(QStringLiteral(QUORVEL_RELEASE_TOOL),
                                       {QStringLiteral("keygen"), QStringLiteral("--public"), publicKey,
                                        QStringLiteral("--secret"), secretKey});
        EXPECT_EQ(keygen.exitCode, 0) << keygen.output.toStdString();
        writeFile(manifest, readFile(QStringLiteral(TEST_SOURCE_DIR "/demo/docs/manifest.json")));
    }

    ToolRun publish(const QString &programFolder, int sequence) const
    {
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
        for (const char *host : {"WEB_HOST", "COMPONENT_HOST"})
            arguments << QStringLiteral("--set")
                      << QStringLiteral("%1=shop.example:80").arg(QString::fromLatin1(host));
        return runTool(QStringLiteral(QUORVEL_RELEASE_TOOL), arguments);
    }

    QByteArray file(const QString &relative) const { return readFile(out + u'/' + relative); }

    QMap<QByteArray, QByteArray> fields(const QString &relative) const
    {
        const auto signature = minisign::readSignature(file(relative + QStringLiteral(".minisig")));
        return signature ? minisign::commentFields(signature->trustedComment)
                         : QMap<QByteArray, QByteArray>();
    }
};

// The items of a 7z archive, joined by commas (folders end in "/").
std::string archiveItems(const QString &path)
{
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
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    const ToolRun run = release.publish(program.path(), 5);
    ASSERT_EQ(run.exitCode, 0) << run.output.toStdString();

    // Every signature in the release verifies with the real minisign and says what it signs.
    QStringList signedFiles;
    QDirIterator walk(release.out, {QStringLiteral("*.minisig")}, QDir::Files, QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        const QString signature = walk.next();
        const QString file = signature.chopped(8);
        signedFiles.append(QDir(release.out).relativeFilePath(file));
        const ToolRun verify = runMinisign({QStringLiteral("-V"), QStringLiteral("-H"), QStringLiteral("-p"),
                                            release.publicKey, QStringLiteral("-m"), file});
        EXPECT_EQ(verify.exitCode, 0) << file.toStdString() << ": " << verify.output.toStdString();
    }
    signedFiles.sort();
    EXPECT_EQ(signedFiles,
              (QStringList{"components/Public/cef79.7z", "components/static/update.exe",
                           "components/static/zedurazori/7za.dll", "files/static/7za.dll",
                           "files/static/cef79/libcef.dll", "files/static/cef79/locales/zh-CN.pak",
                           "files/static/pavlune.exe", "files/static/update.exe", "files/static/web/小票.txt",
                           "manifest/api/index.php", "update/api/index.php"}));

    for (const QString &document :
         {QStringLiteral("manifest/api/index.php"), QStringLiteral("update/api/index.php")}) {
        const auto fields = release.fields(document);
        EXPECT_EQ(fields.value("file"), "index.php");
        EXPECT_EQ(fields.value("seq"), "5");
        const qint64 expires = fields.value("expires").toLongLong();
        EXPECT_GE(expires, before + 30 * 86400);
        EXPECT_LE(expires, QDateTime::currentSecsSinceEpoch() + 30 * 86400);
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
    EXPECT_EQ(manifest.value(u"weburl").toString(), u"http://shop.example:80/index.html");
    EXPECT_EQ(archiveItems(release.out + "/components/Public/cef79.7z"),
              "libcef.dll,locales/,locales/zh-CN.pak");

    // The update list: every released file with the size and sha256 of what the file server serves.
    const QJsonObject list =
        QJsonDocument::fromJson(release.file(QStringLiteral("update/api/index.php"))).object();
    EXPECT_EQ(list.value(u"status").toInt(), 1);
    QStringList targets;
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
        const bool executable = served.endsWith(u".exe");
        EXPECT_EQ(entry.value(u"ischeck_version").toInt(), executable ? 1 : 0) << served.toStdString();
        EXPECT_EQ(entry.value(u"version").toString(), executable ? u"65535.65535.0.1" : u"")
            << served.toStdString();
        EXPECT_FALSE(entry.value(u"uptime").toString().isEmpty());
    }
    EXPECT_EQ(targets,
              (QStringList{"7za.dll", "7za.dll.minisig", "cef79\\libcef.dll", "cef79\\locales\\zh-CN.pak",
                           "pavlune.exe", "update.exe", "web\\小票.txt"}));
    EXPECT_TRUE(release_trust::checkFileOnDisk(release.out + "/files/static/7za.dll",
                                               QStringLiteral("7za.dll"),
                                               minisign::readPublicKeys(readFile(release.publicKey))));
}

TEST(ReleaseTool, RefusesToPublishASequenceNotAboveTheReleasedOne)
{
    const ProgramFolder program;
    const Release release;
    ASSERT_EQ(release.publish(program.path(), 5).exitCode, 0);
    const QByteArray published = release.file(QStringLiteral("update/api/index.php.minisig"));
    for (const int sequence : {5, 4}) {
        const ToolRun again = release.publish(program.path(), sequence);
        EXPECT_EQ(again.exitCode, 1);
        EXPECT_TRUE(again.output.contains("already holds sequence 5")) << again.output.toStdString();
        EXPECT_EQ(release.file(QStringLiteral("update/api/index.php.minisig")), published);
    }
    const ToolRun next = release.publish(program.path(), 6);
    EXPECT_EQ(next.exitCode, 0) << next.output.toStdString();
    EXPECT_EQ(release.fields(QStringLiteral("update/api/index.php")).value("seq"), "6");
}

TEST(ReleaseTool, TakesTheProgramFoldersPackedRuntimeAsItIs)
{
    const ProgramFolder program;
    writeFile(program.path() + "/cef79.7z", "the build's own cef79.7z");
    const Release release;
    ASSERT_EQ(release.publish(program.path(), 1).exitCode, 0);
    EXPECT_EQ(release.file(QStringLiteral("components/Public/cef79.7z")), "the build's own cef79.7z");
}

TEST(ReleaseTool, PublishesFromFoldersGivenRelativeToTheWorkingFolder)
{
    const ProgramFolder program;
    const Release release;
    const ToolRun run = runTool(
        QStringLiteral(QUORVEL_RELEASE_TOOL),
        {QStringLiteral("publish"), QStringLiteral("--program-folder"), QStringLiteral("dist"),
         QStringLiteral("--out"), QStringLiteral("release"), QStringLiteral("--secret"), release.secretKey,
         QStringLiteral("--seq"), QStringLiteral("1"), QStringLiteral("--expires-days"), QStringLiteral("1"),
         QStringLiteral("--manifest"), QStringLiteral(TEST_SOURCE_DIR "/demo/docs/update-list.json")},
        {}, program.dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.output.toStdString();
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
    const ToolRun keygen =
        runMinisign({QStringLiteral("-G"), QStringLiteral("-p"), publicKey, QStringLiteral("-s"), secretKey},
                    "till-password\ntill-password\n");
    ASSERT_EQ(keygen.exitCode, 0) << keygen.output.toStdString();
    const QString password = dir.filePath(QStringLiteral("password"));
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
    EXPECT_TRUE(verify.output.contains("\tfile:cef79.7z")) << verify.output.toStdString();

    const ToolRun overwrite =
        runTool(QStringLiteral(QUORVEL_RELEASE_TOOL),
                {QStringLiteral("keygen"), QStringLiteral("--public"),
                 dir.filePath(QStringLiteral("new.pub")), QStringLiteral("--secret"), secretKey});
    EXPECT_EQ(overwrite.exitCode, 1);
    EXPECT_TRUE(overwrite.output.contains("exists already")) << overwrite.output.toStdString();
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("new.pub"))));
}

} // namespace
