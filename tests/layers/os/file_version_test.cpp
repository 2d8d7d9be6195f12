#include "layers/os/file_version.h"
#include "pe_fixture.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>

namespace
{

QString fromBytes(const QByteArray &bytes)
{
    // A heap copy of exactly that size, so a read past the end is a read outside the buffer.
    std::vector<char> copy(bytes.begin(), bytes.end());
    return fileVersionInfoFromBytes(copy.data(), qsizetype(copy.size())).version;
}

bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

bool isVersionText(const QString &text)
{
    static const QRegularExpression pattern(
        QStringLiteral("^(0|[1-9][0-9]{0,4})(\\.(0|[1-9][0-9]{0,4})){3}$"));
    return pattern.match(text).hasMatch();
}

class FileVersionTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_folder.isValid()); }

    QString path(const QString &name) const { return m_folder.filePath(name); }

    QTemporaryDir m_folder;
    PeFixture m_pe{m_folder.path()};
};

struct VersionCase {
    std::array<int, 4> version;
    const char *text;
    PeFixture::Format format;
};

void PrintTo(const VersionCase &versionCase, std::ostream *out)
{
    *out << versionCase.text << (versionCase.format == PeFixture::Format::Pe32 ? " PE32" : " PE32+");
}

class PeVersionTest : public FileVersionTest, public ::testing::WithParamInterface<VersionCase>
{
};

TEST_P(PeVersionTest, ReadsTheFileVersionOfTheResource)
{
    const QString exe =
        m_pe.withVersion("app.exe", GetParam().version, "Quorvel餐饮管理软件", GetParam().format);
    ASSERT_FALSE(exe.isEmpty()) << m_pe.error().toStdString();

    EXPECT_EQ(FileVersionText(exe), QString::fromLatin1(GetParam().text));
    EXPECT_EQ(fileVersionInfo(exe).description, QStringLiteral("Quorvel餐饮管理软件"));
}

INSTANTIATE_TEST_SUITE_P(
    Versions, PeVersionTest,
    ::testing::Values(
        VersionCase{{1, 0, 0, 5}, "1.0.0.5", PeFixture::Format::Pe32Plus},
        VersionCase{{1, 0, 0, 5}, "1.0.0.5", PeFixture::Format::Pe32},
        VersionCase{{65535, 65535, 65535, 65535}, "65535.65535.65535.65535", PeFixture::Format::Pe32Plus},
        VersionCase{{0, 0, 0, 0}, "0.0.0.0", PeFixture::Format::Pe32Plus},
        VersionCase{{1, 0, 26, 119}, "1.0.26.119", PeFixture::Format::Pe32},
        VersionCase{{256, 1, 65280, 10}, "256.1.65280.10", PeFixture::Format::Pe32Plus}));

TEST_F(FileVersionTest, FilesWithoutVersionInformationGiveEmptyText)
{
    const QString bare = m_pe.withoutResources("bare.exe");
    ASSERT_FALSE(bare.isEmpty()) << m_pe.error().toStdString();
    const QString otherResource = m_pe.withOtherResourceOnly("data.exe");
    ASSERT_FALSE(otherResource.isEmpty()) << m_pe.error().toStdString();
    ASSERT_TRUE(writeFile(path("notes.txt"), "MZ is how it starts, but this is text.\n1.0.0.5\n"));
    ASSERT_TRUE(writeFile(path("empty.exe"), {}));

    for (const QString &file :
         {bare, otherResource, path("notes.txt"), path("empty.exe"), path("missing.exe"), m_folder.path(),
          QString(), QStringLiteral("/dev/zero")}) {
        EXPECT_EQ(FileVersionText(file), QString()) << file.toStdString();
        EXPECT_EQ(fileVersionInfo(file).description, QString()) << file.toStdString();
    }
}

TEST_F(FileVersionTest, TruncatedPeGivesEmptyTextOrTheWholeVersion)
{
    const QString exe = m_pe.withVersion("app.exe", {1, 0, 0, 5}, "x");
    ASSERT_FALSE(exe.isEmpty()) << m_pe.error().toStdString();
    const QByteArray good = readAll(exe);
    ASSERT_EQ(fromBytes(good), "1.0.0.5");

    // The fixed information sits inside the resource section, well past the headers.
    const qsizetype signatureAt = good.indexOf(QByteArray("\xBD\x04\xEF\xFE", 4));
    ASSERT_GT(signatureAt, 0);
    for (qsizetype cut = 0; cut < good.size(); ++cut) {
        const QString text = fromBytes(good.left(cut));
        if (cut < signatureAt + 52)
            EXPECT_EQ(text, QString()) << "cut at " << cut;
        else
            EXPECT_TRUE(text.isEmpty() || text == "1.0.0.5") << "cut at " << cut;
    }
    for (const qsizetype cut : {qsizetype(0x40), signatureAt, signatureAt + 51}) {
        ASSERT_TRUE(writeFile(path("cut.exe"), good.left(cut)));
        EXPECT_EQ(FileVersionText(path("cut.exe")), QString()) << "cut at " << cut;
    }
}

TEST_F(FileVersionTest, HostileHeaderFieldsGiveEmptyText)
{
    const QString exe = m_pe.withVersion("app.exe", {1, 0, 0, 5}, "x");
    ASSERT_FALSE(exe.isEmpty()) << m_pe.error().toStdString();
    const QByteArray good = readAll(exe);

    // Where the PE header starts: past the end, at the very top of the range, inside itself.
    for (const quint32 peOffset :
         {quint32(good.size()), quint32(good.size() - 2), 0xFFFFFFFFu, 0xFFFFFFFCu, 0u}) {
        QByteArray bad = good;
        qToLittleEndian(peOffset, bad.data() + 0x3C);
        EXPECT_EQ(fromBytes(bad), QString()) << "PE header at " << peOffset;
    }

    // Random damage anywhere may change the numbers but must never read outside the bytes.
    QRandomGenerator random(20260119);
    for (int round = 0; round < 3000; ++round) {
        QByteArray bad = good;
        for (int flips = 1 + random.bounded(4); flips > 0; --flips)
            bad[random.bounded(int(bad.size()))] = char(random.bounded(256));
        const QString text = fromBytes(bad);
        EXPECT_TRUE(text.isEmpty() || isVersionText(text)) << text.toStdString();
    }
}

TEST_F(FileVersionTest, OurExecutablesCarryTheirStampedVersion)
{
    const QString updater = QStringLiteral(TEST_DIST_DIR "/update.exe");
    ASSERT_TRUE(QFile::exists(updater)) << "the built updater is missing: " << updater.toStdString();

    EXPECT_EQ(FileVersionText(updater), "1.0.0.5");
    EXPECT_EQ(fileVersionInfo(updater).description, QStringLiteral("Quorvel餐饮管理软件在线升级程序"));

    const QString fixture = QStringLiteral(STAMPED_FIXTURE);
    ASSERT_TRUE(QFile::exists(fixture))
        << "the stamped fixture program is missing: " << fixture.toStdString();
    EXPECT_EQ(FileVersionText(fixture), "65535.65535.0.1");
    EXPECT_EQ(fileVersionInfo(fixture).description, QStringLiteral("fixture ünïcode 说明"));
}

// The Windows build carries the version in the programs' own resource scripts; compiled here by
// the same toolchain family, they must read back as the Linux build's stamps do.
TEST_F(FileVersionTest, TheProgramsResourceScriptsSayWhatTheirStampsSay)
{
    struct Program {
        const char *script;
        const char *built;
        const char *version;
        const char *description;
    };
    const Program programs[] = {
        {TEST_SOURCE_DIR "/src/update/update.rc", TEST_DIST_DIR "/update.exe", "1.0.0.5",
         "Quorvel餐饮管理软件在线升级程序"},
        {TEST_SOURCE_DIR "/src/pavlune/pavlune.rc", TEST_DIST_DIR "/pavlune.exe", "1.0.26.119",
         "Quorvel餐饮管理软件"},
    };
    for (const Program &program : programs) {
        SCOPED_TRACE(program.script);
        const QString exe = m_pe.fromResourceScript(QFileInfo(program.script).baseName() + ".exe",
                                                    program.script, TEST_BINARY_DIR "/src/pavlune");
        ASSERT_FALSE(exe.isEmpty()) << m_pe.error().toStdString();

        EXPECT_EQ(FileVersionText(exe), QString::fromLatin1(program.version));
        EXPECT_EQ(fileVersionInfo(exe).description, QString::fromUtf8(program.description));
        EXPECT_EQ(FileVersionText(exe), FileVersionText(program.built));
        EXPECT_EQ(fileVersionInfo(exe).description, fileVersionInfo(program.built).description);
    }
}

TEST_F(FileVersionTest, ElfWithoutTheSectionOrCutShortGivesEmptyText)
{
    EXPECT_EQ(FileVersionText(QCoreApplication::applicationFilePath()), QString());

    const QByteArray stamped = readAll(QStringLiteral(TEST_DIST_DIR "/update.exe"));
    ASSERT_FALSE(stamped.isEmpty()) << "the built updater is missing";
    // The section table sits at the end of the file, so any cut loses it.
    for (const qsizetype cut : {qsizetype(0), qsizetype(4), qsizetype(0x3F), qsizetype(0x40),
                                stamped.size() / 2, stamped.size() - 64, stamped.size() - 1})
        EXPECT_EQ(fromBytes(stamped.left(cut)), QString()) << "cut at " << cut;
}

} // namespace
