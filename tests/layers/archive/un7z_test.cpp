/*
 * Tests un7z on real folders in a sandbox. un7z unpacks program/<name>.7z into program/<name>/,
 * using the 7za.dll found in the same program folder. Archives come from the 7z tool or from
 * libarchive, which stores names exactly as given, hostile ones included. Each test calls un7z
 * through un7zError and checks the error text and what is left on disk. A refused, broken,
 * oversized or failing archive must leave neither the staging folder from un7zStagingFolder nor
 * any of its items in the target. Forked children run the tests that need a file-size limit or a
 * private tmpfs mount.
 */
#include "archive_maker.h"

#include "abi/seven_za_abi.h"
#include "layers/archive/un7z.h"
#include "layers/os/shared_library.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <stdexcept>

#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

// TEST_DIST_DIR comes from the build and holds the built 7za.dll, cef79.7z and the unpacked cef79
// folder compared against.
const QString distFolder = QStringLiteral(TEST_DIST_DIR);

QByteArray readAll(const QString &path)
{
    QFile file(path);
    // A missing file reads as "<missing>" rather than empty, so an expected empty content cannot
    // match a file that is not there.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Parent folders are created first. A failed ASSERT inside this void helper ends only the helper,
// not the calling test.
void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(content);
}

// Runs un7z and returns the error text, or an empty text when it succeeded.
QString un7zError(const QString &programFolder, const QString &name, const QString &lastItem = QString())
{
    // Only std::runtime_error becomes an error text; any other exception escapes and fails the
    // test.
    try {
        un7z(programFolder, name, lastItem);
    } catch (const std::runtime_error &e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}

// Every file and link below a folder, relative to it.
QStringList entriesBelow(const QString &folder)
{
    QStringList found;
    // Hidden and System entries are included, so dot files and broken symbolic links also show up.
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        found << QDir(folder).relativeFilePath(it.next());
    // Sorting makes the list comparable with fixed expected lists whatever order the iterator
    // walks in.
    found.sort();
    return found;
}

// A program folder inside a sandbox folder, so that anything written beside or above the
// target shows up: sandbox/program/ holds 7za.dll and <name>.7z, the target is program/<name>.
class Un7zTest : public ::testing::Test
{
protected:
    // The built library is copied into each program folder because un7z loads 7za.dll from there;
    // the library tests remove or replace this copy.
    void SetUp() override
    {
        ASSERT_TRUE(m_sandbox.isValid());
        m_program = m_sandbox.path() + QStringLiteral("/program/");
        ASSERT_TRUE(QDir().mkpath(m_program));
        const QString library = distFolder + QStringLiteral("/7za.dll");
        ASSERT_TRUE(QFile::exists(library)) << "the archive library was not built: " << library.toStdString();
        ASSERT_TRUE(QFile::copy(library, m_program + QStringLiteral("7za.dll")));
    }

    QString archive(const QString &name) const { return m_program + name + QStringLiteral(".7z"); }
    // The trailing slash lets callers append item names directly.
    QString target(const QString &name) const { return m_program + name + QLatin1Char('/'); }

    // What exists in the sandbox outside the program folder's target of the given name.
    QStringList outsideTarget(const QString &name) const
    {
        QStringList outside;
        for (const QString &entry : entriesBelow(m_sandbox.path())) {
            // The target folder's own entry, "program/<name>", does not match the
            // "program/<name>/" prefix. A created but empty target therefore shows up as outside,
            // which lets the hostile-archive test demand it was never made.
            if (!entry.startsWith(QStringLiteral("program/") + name + QLatin1Char('/')))
                outside << entry;
        }
        return outside;
    }

    QTemporaryDir m_sandbox;
    QString m_program;
};

// The old files are longer than the new ones, so a rewrite that kept old bytes past the new end
// would show. cache/kept.bin is not in the archive and must survive.
TEST_F(Un7zTest, RecreatesSubFoldersAndReplacesExistingFiles)
{
    QTemporaryDir source;
    writeFile(source.filePath(QStringLiteral("libcef.dll")), "runtime v2");
    writeFile(source.filePath(QStringLiteral("locales/zh-CN.pak")), "zh v2");
    writeFile(source.filePath(QStringLiteral("swiftshader/deep/er/libGLESv2.dll")), QByteArray(70000, 'g'));
    ASSERT_EQ(pack7zWithTool(archive(QStringLiteral("cef79")), source.path()), QString());

    writeFile(target(QStringLiteral("cef79")) + QStringLiteral("libcef.dll"),
              "old runtime that is longer than the new one");
    writeFile(target(QStringLiteral("cef79")) + QStringLiteral("locales/zh-CN.pak"), "zh v1 zh v1 zh v1");
    writeFile(target(QStringLiteral("cef79")) + QStringLiteral("cache/kept.bin"), "kept");

    ASSERT_EQ(un7zError(m_program, QStringLiteral("cef79")), QString());

    const QString folder = target(QStringLiteral("cef79"));
    EXPECT_EQ(readAll(folder + QStringLiteral("libcef.dll")), "runtime v2");
    EXPECT_EQ(readAll(folder + QStringLiteral("locales/zh-CN.pak")), "zh v2");
    EXPECT_EQ(readAll(folder + QStringLiteral("swiftshader/deep/er/libGLESv2.dll")), QByteArray(70000, 'g'));
    EXPECT_EQ(readAll(folder + QStringLiteral("cache/kept.bin")), "kept") << "files the archive lacks stay";
    EXPECT_TRUE(QFile::exists(archive(QStringLiteral("cef79")))) << "the archive stays where it is";

    // Unpacking the same archive a second time over its own result must also succeed.
    ASSERT_EQ(un7zError(m_program, QStringLiteral("cef79")), QString()) << "unpacking again over itself";
    EXPECT_EQ(readAll(folder + QStringLiteral("libcef.dll")), "runtime v2");
}

// libcef.dll in the target is a link to a file outside, and locales is a link to a folder outside.
// Following either would write into the other temporary folder.
TEST_F(Un7zTest, LinksAlreadyInTheTargetAreNeverFollowed)
{
    QTemporaryDir elsewhere;
    writeFile(elsewhere.filePath(QStringLiteral("victim.txt")), "untouched");
    const QString folder = target(QStringLiteral("cef79"));
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(
        QFile::link(elsewhere.filePath(QStringLiteral("victim.txt")), folder + QStringLiteral("libcef.dll")));
    ASSERT_TRUE(QFile::link(elsewhere.path(), folder + QStringLiteral("locales")));
    ASSERT_EQ(write7zWithLibarchive(archive(QStringLiteral("cef79")),
                                    {{"libcef.dll", "new runtime", ArchiveItem::Kind::File, ""},
                                     {"locales/zh-CN.pak", "zh", ArchiveItem::Kind::File, ""}}),
              QString());

    const QString error = un7zError(m_program, QStringLiteral("cef79"));

    // The refusal names locales/zh-CN.pak, the item whose path runs through the linked folder.
    EXPECT_TRUE(error.contains(QStringLiteral("\"locales/zh-CN.pak\""))) << error.toStdString();
    EXPECT_EQ(entriesBelow(elsewhere.path()), QStringList{QStringLiteral("victim.txt")});
    EXPECT_EQ(readAll(elsewhere.filePath(QStringLiteral("victim.txt"))), "untouched");
    // All or nothing: the refusal comes before any item moves into the target folder.
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("libcef.dll")).isSymLink());
    // The staging folder is cef79.unpacking beside the target, and it must be gone after the
    // refusal.
    EXPECT_FALSE(QFileInfo::exists(m_program + QStringLiteral("cef79.unpacking")));
}

TEST_F(Un7zTest, UnpacksArchivesWrittenByLibarchiveWithFoldersAndInnerLinks)
{
    // libarchive can store an explicit folder entry, an empty file and relative links, one of them
    // to a folder; the 7z tool packing a folder would not give this exact set.
    ASSERT_EQ(write7zWithLibarchive(archive(QStringLiteral("pack")),
                                    {{"sub", "", ArchiveItem::Kind::Folder, ""},
                                     {"sub/deeper/a.txt", "alpha", ArchiveItem::Kind::File, ""},
                                     {"empty.txt", "", ArchiveItem::Kind::File, ""},
                                     {"sub/link", "", ArchiveItem::Kind::Symlink, "deeper/a.txt"},
                                     {"top-link", "", ArchiveItem::Kind::Symlink, "sub"}}),
              QString());

    ASSERT_EQ(un7zError(m_program, QStringLiteral("pack")), QString());

    const QString folder = target(QStringLiteral("pack"));
    EXPECT_EQ(readAll(folder + QStringLiteral("sub/deeper/a.txt")), "alpha");
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("empty.txt")).isFile());
    EXPECT_EQ(QFileInfo(folder + QStringLiteral("sub/link")).symLinkTarget(),
              QFileInfo(folder + QStringLiteral("sub/deeper/a.txt")).canonicalFilePath());
    // top-link/link resolves through two links, to sub and then to deeper/a.txt, so both links
    // must point inside the unpacked folder.
    EXPECT_EQ(readAll(folder + QStringLiteral("top-link/link")), "alpha");
}

// Unpacks the archive the build produces and compares one file with the build's unpacked copy.
TEST_F(Un7zTest, BuiltRuntimeArchiveUnpacksToFolderHoldingTheRuntime)
{
    const QString built = distFolder + QStringLiteral("/cef79.7z");
    ASSERT_TRUE(QFile::exists(built)) << "the runtime archive was not built: " << built.toStdString();
    ASSERT_TRUE(QFile::copy(built, archive(QStringLiteral("cef79"))));

    ASSERT_EQ(un7zError(m_program, QStringLiteral("cef79")), QString());

    EXPECT_EQ(readAll(target(QStringLiteral("cef79")) + QStringLiteral("libcef.dll")),
              readAll(distFolder + QStringLiteral("/cef79/libcef.dll")));
}

TEST_F(Un7zTest, ChineseNamesRoundTripAlsoInAChineseProgramFolder)
{
    // m_program is reassigned after SetUp, so archive() and target() now build paths in this
    // folder, whose name also has a space. The library is copied in again for it.
    m_program = m_sandbox.path() + QStringLiteral("/程序 文件夹/");
    ASSERT_TRUE(QDir().mkpath(m_program));
    ASSERT_TRUE(QFile::copy(distFolder + QStringLiteral("/7za.dll"), m_program + QStringLiteral("7za.dll")));

    QTemporaryDir source;
    writeFile(source.filePath(QStringLiteral("组件/说明.txt")), "小票打印");
    ASSERT_EQ(pack7zWithTool(archive(QStringLiteral("组件包")), source.path()), QString());
    ASSERT_EQ(write7zWithLibarchive(archive(QStringLiteral("库")),
                                    {{"收银/餐饮.json", "{\"名称\":1}", ArchiveItem::Kind::File, ""}}),
              QString());

    ASSERT_EQ(un7zError(m_program, QStringLiteral("组件包")), QString());
    ASSERT_EQ(un7zError(m_program, QStringLiteral("库")), QString());

    EXPECT_EQ(readAll(target(QStringLiteral("组件包")) + QStringLiteral("组件/说明.txt")), "小票打印");
    EXPECT_EQ(readAll(target(QStringLiteral("库")) + QStringLiteral("收银/餐饮.json")), "{\"名称\":1}");
}

// No archive file at all: the error names the expected archive path and no target folder is made.
TEST_F(Un7zTest, MissingArchiveRaisesTheReadersErrorAndCreatesNothing)
{
    const QString error = un7zError(m_program, QStringLiteral("cef79"));
    EXPECT_TRUE(error.contains(archive(QStringLiteral("cef79")))) << error.toStdString();
    EXPECT_FALSE(QFileInfo::exists(target(QStringLiteral("cef79"))));
}

TEST_F(Un7zTest, BrokenArchivesRaiseTheReadersError)
{
    QTemporaryDir source;
    QByteArray noise;
    for (int i = 0; i < 300000; ++i)
        noise.append(char((i * 7919) ^ (i >> 3)));
    writeFile(source.filePath(QStringLiteral("libcef.dll")), noise);
    ASSERT_EQ(pack7zWithTool(archive(QStringLiteral("whole")), source.path()), QString());
    const QByteArray whole = readAll(archive(QStringLiteral("whole")));

    // Four damaged inputs: the first half of a good archive, only its first 20 bytes, plain text,
    // and a copy with bytes 100 to 199 inverted.
    writeFile(archive(QStringLiteral("truncated")), whole.left(whole.size() / 2));
    writeFile(archive(QStringLiteral("headless")), whole.left(20));
    writeFile(archive(QStringLiteral("text")), "this is not an archive");
    QByteArray flipped = whole;
    for (int i = 100; i < 200; ++i)
        flipped[i] = char(~flipped[i]);
    writeFile(archive(QStringLiteral("flipped")), flipped);

    for (const char *name : {"truncated", "headless", "text", "flipped"}) {
        const QString error = un7zError(m_program, QString::fromLatin1(name));
        EXPECT_FALSE(error.isEmpty()) << name << " was unpacked without an error";
        // Each failure must leave neither a target nor a staging folder.
        EXPECT_FALSE(QFileInfo::exists(target(QString::fromLatin1(name)))) << name << ": nothing of it stays";
        EXPECT_FALSE(QFileInfo::exists(un7zStagingFolder(m_program, QString::fromLatin1(name)))) << name;
    }
}

TEST_F(Un7zTest, TargetThatIsAFileRaisesAnErrorAndIsKept)
{
    ASSERT_EQ(write7zWithLibarchive(archive(QStringLiteral("cef79")),
                                    {{"libcef.dll", "x", ArchiveItem::Kind::File, ""}}),
              QString());
    // A plain file takes the target's name; un7z must fail naming cef79 and leave the file's
    // content unchanged.
    writeFile(m_program + QStringLiteral("cef79"), "a file, not a folder");

    const QString error = un7zError(m_program, QStringLiteral("cef79"));

    EXPECT_TRUE(error.contains(QStringLiteral("cef79"))) << error.toStdString();
    EXPECT_EQ(readAll(m_program + QStringLiteral("cef79")), "a file, not a folder");
}

TEST_F(Un7zTest, MissingOrUnloadableLibraryRaisesErrorLoadingLibrary)
{
    ASSERT_EQ(write7zWithLibarchive(archive(QStringLiteral("cef79")),
                                    {{"libcef.dll", "x", ArchiveItem::Kind::File, ""}}),
              QString());
    ASSERT_TRUE(QFile::remove(m_program + QStringLiteral("7za.dll")));
    // A missing library and a file that cannot be loaded as one must give exactly the same
    // message.
    EXPECT_EQ(un7zError(m_program, QStringLiteral("cef79")), QStringLiteral("Error loading library 7za.dll"));

    writeFile(m_program + QStringLiteral("7za.dll"), "MZ not really a library");
    EXPECT_EQ(un7zError(m_program, QStringLiteral("cef79")), QStringLiteral("Error loading library 7za.dll"));
    EXPECT_FALSE(QFileInfo::exists(target(QStringLiteral("cef79"))));
}

TEST_F(Un7zTest, LibraryWithoutCreateObjectIsNotA7zLibrary)
{
    ASSERT_EQ(write7zWithLibarchive(archive(QStringLiteral("cef79")),
                                    {{"libcef.dll", "x", ArchiveItem::Kind::File, ""}}),
              QString());
    ASSERT_TRUE(QFile::remove(m_program + QStringLiteral("7za.dll")));
    // NOT_A_7Z_LIBRARY is the library built from not_a_7z_library.cpp: it loads but exports no
    // CreateObject, which gets its own message.
    ASSERT_TRUE(QFile::copy(QStringLiteral(NOT_A_7Z_LIBRARY), m_program + QStringLiteral("7za.dll")))
        << "the fixture library was not built: " << NOT_A_7Z_LIBRARY;
    EXPECT_EQ(un7zError(m_program, QStringLiteral("cef79")), QStringLiteral("7za.dll is not a 7z library"));
}

// How a child process ended and the report it wrote.
struct ChildReport {
    // The raw status from waitpid, read with the W* macros.
    int status = 0;
    QByteArray report;
};

// Runs work in a forked child process, which exits with the code work returns after writing the
// report work filled in; nullopt when no child could be started.
std::optional<ChildReport> runInChild(const std::function<int(QByteArray &report)> &work)
{
    // A pipe carries the child's report back.
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0)
        return std::nullopt;
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(pipeEnds[0]);
        ::close(pipeEnds[1]);
        return std::nullopt;
    }
    if (child == 0) {
        ::close(pipeEnds[0]);
        QByteArray report;
        // In the child, the read end is closed, work runs and the report is written once. _exit
        // then skips destructors, so the child's copies of the fixture's temporary folders are not
        // removed.
        const int code = work(report);
        ::write(pipeEnds[1], report.constData(), static_cast<size_t>(report.size()));
        ::_exit(code);
    }
    ::close(pipeEnds[1]);
    ChildReport result;
    char buffer[4096];
    // The parent closes its write end so read returns 0 once the child exits. It reads until then
    // before waitpid, so a report larger than the pipe buffer cannot leave the child blocked.
    for (ssize_t n; (n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
        result.report.append(buffer, n);
    ::close(pipeEnds[0]);
    ::waitpid(child, &result.status, 0);
    return result;
}

// Runs un7z in a child process whose files may not grow beyond fileSizeLimit bytes (a write
// past it fails with EFBIG, as on a full disk); the error text, or empty on success.
QString un7zErrorWithFileSizeLimit(const QString &programFolder, const QString &name, rlim_t fileSizeLimit)
{
    const std::optional<ChildReport> child = runInChild([&](QByteArray &report) {
        ::signal(SIGXFSZ, SIG_IGN);
        // SIGXFSZ is ignored, so a write past the limit fails with EFBIG instead of killing the
        // process. Soft and hard limits are the same, and they apply in the child only.
        const rlimit limit{fileSizeLimit, fileSizeLimit};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        report = un7zError(programFolder, name).toUtf8();
        return 0;
    });
    if (!child)
        return QStringLiteral("<no child process>");
    if (!WIFEXITED(child->status))
        return QStringLiteral("<the child ended by signal %1>").arg(WTERMSIG(child->status));
    return QString::fromUtf8(child->report);
}

TEST_F(Un7zTest, AFailedWriteIsAnErrorThatLeavesNothingAndTheNextUnpackSucceeds)
{
    QByteArray runtime;
    // The 300000-byte runtime exceeds the 100000-byte limit below, while "zh" fits, so the failure
    // comes at libcef.dll.
    for (int i = 0; i < 300000; ++i)
        runtime.append(char((i * 7919) ^ (i >> 3)));
    ASSERT_EQ(write7zWithLibarchive(archive(QStringLiteral("cef79")),
                                    {{"locales/zh-CN.pak", "zh", ArchiveItem::Kind::File, ""},
                                     {"libcef.dll", runtime.toStdString(), ArchiveItem::Kind::File, ""}}),
              QString());
    writeFile(target(QStringLiteral("cef79")) + QStringLiteral("User Data/cookies"), "kept");

    const QString error = un7zErrorWithFileSizeLimit(m_program, QStringLiteral("cef79"), 100000);

    // The error names the failing item and carries the system's text for EFBIG.
    EXPECT_TRUE(error.contains(QStringLiteral("\"libcef.dll\""))) << error.toStdString();
    EXPECT_TRUE(error.contains(QString::fromUtf8(std::strerror(EFBIG)))) << error.toStdString();
    // Only the user's existing folder remains; even zh-CN.pak, which was written before the
    // failure, never reaches the target.
    EXPECT_EQ(entriesBelow(target(QStringLiteral("cef79"))),
              (QStringList{QStringLiteral("User Data"), QStringLiteral("User Data/cookies")}))
        << "nothing of the archive reaches the target";
    EXPECT_FALSE(QFileInfo::exists(un7zStagingFolder(m_program, QStringLiteral("cef79"))));

    // Without the limit, in this process, the same archive unpacks fully, with lastItem given as
    // libcef.dll, and the user's file stays.
    ASSERT_EQ(un7zError(m_program, QStringLiteral("cef79"), QStringLiteral("libcef.dll")), QString());
    EXPECT_EQ(readAll(target(QStringLiteral("cef79")) + QStringLiteral("libcef.dll")), runtime);
    EXPECT_EQ(readAll(target(QStringLiteral("cef79")) + QStringLiteral("locales/zh-CN.pak")), "zh");
    EXPECT_EQ(readAll(target(QStringLiteral("cef79")) + QStringLiteral("User Data/cookies")), "kept");
    EXPECT_FALSE(QFileInfo::exists(un7zStagingFolder(m_program, QStringLiteral("cef79"))));
}

TEST_F(Un7zTest, AnArchiveExpandingFarBeyondItsSizeIsRefusedBeforeItIsWritten)
{
    // About 80 MB of zeros pack into a few kilobytes.
    ASSERT_EQ(write7zWithLibarchive(
                  archive(QStringLiteral("cef79")),
                  {{"libcef.dll", "runtime", ArchiveItem::Kind::File, ""},
                   {"resources.pak", std::string(80 * 1000 * 1000, '\0'), ArchiveItem::Kind::File, ""}}),
              QString());
    // 80000000 zero bytes plus "runtime" pack to under 1000000 bytes, so un7z must judge by the
    // declared sizes, not by the archive's own size.
    ASSERT_LT(QFileInfo(archive(QStringLiteral("cef79"))).size(), 1000000);

    const QString error = un7zError(m_program, QStringLiteral("cef79"));

    EXPECT_TRUE(error.contains(QStringLiteral("expands to more than"))) << error.toStdString();
    EXPECT_FALSE(QFileInfo::exists(target(QStringLiteral("cef79"))));
    EXPECT_FALSE(QFileInfo::exists(un7zStagingFolder(m_program, QStringLiteral("cef79"))));
}

// On a real small disk (a 100 MiB tmpfs in a mount namespace of a child process): an archive
// that would leave less than the reserve free is refused before anything is written, one that
// fits unpacks. Lines of the child's report: each unpack's error (empty on success) and what it
// left in the tmpfs.
TEST_F(Un7zTest, AnArchiveThatWouldFillTheDiskIsRefusedBeforeItIsWritten)
{
    // Two archives of zeros, 50 MB and 20 MB, both smaller than the 100 MiB tmpfs. un7z refuses
    // the first and unpacks the second.
    ASSERT_EQ(write7zWithLibarchive(
                  archive(QStringLiteral("big")),
                  {{"resources.pak", std::string(50 * 1000 * 1000, '\0'), ArchiveItem::Kind::File, ""}}),
              QString());
    ASSERT_EQ(write7zWithLibarchive(
                  archive(QStringLiteral("fits")),
                  {{"resources.pak", std::string(20 * 1000 * 1000, '\0'), ArchiveItem::Kind::File, ""}}),
              QString());
    const QString disk = m_sandbox.path() + QStringLiteral("/disk/");
    ASSERT_TRUE(QDir().mkpath(disk));

    const std::optional<ChildReport> child = runInChild([&](QByteArray &report) {
        // A new mount namespace, with / made recursively private, keeps the tmpfs visible only to
        // this child, and it goes away when the child ends. Exit code 77 marks a setup failure,
        // which the parent turns into a skip.
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", disk.toUtf8().constData(), "tmpfs", 0, "size=100m") != 0)
            return 77;
        // The library and both archives are copied onto the tmpfs, since un7z takes them from the
        // program folder and unpacks beside them.
        for (const char *name : {"7za.dll", "big.7z", "fits.7z"})
            QFile::copy(m_program + QLatin1String(name), disk + QLatin1String(name));
        for (const char *name : {"big", "fits"}) {
            // Each unpack adds two lines, its error and the sorted listing of the tmpfs, so four
            // lines are expected.
            report += un7zError(disk, QLatin1String(name)).toUtf8() + '\n';
            report += entriesBelow(disk).join(QLatin1Char(' ')).toUtf8() + '\n';
        }
        return 0;
    });
    ASSERT_TRUE(child) << "no child process";
    if (WIFEXITED(child->status) && WEXITSTATUS(child->status) == 77)
        GTEST_SKIP() << "no mount namespace here (needs root)";
    ASSERT_TRUE(WIFEXITED(child->status) && WEXITSTATUS(child->status) == 0);
    const QByteArray &report = child->report;

    const QStringList lines = QString::fromUtf8(report).split(QLatin1Char('\n'));
    // The last newline leaves an empty fifth element after the split, so the check is at least 4,
    // not exactly 4.
    ASSERT_GE(lines.size(), 4) << report.toStdString();
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Not enough free disk space to unpack")))
        << lines[0].toStdString();
    EXPECT_EQ(lines[1], QStringLiteral("7za.dll big.7z fits.7z")) << "nothing written, nothing left";
    EXPECT_EQ(lines[2], QString());
    EXPECT_EQ(lines[3], QStringLiteral("7za.dll big.7z fits fits.7z fits/resources.pak"));
}

TEST_F(Un7zTest, AStagingFolderLeftByAnEndedUnpackIsRemovedAndNeverUsed)
{
    ASSERT_EQ(write7zWithLibarchive(archive(QStringLiteral("cef79")),
                                    {{"libcef.dll", "runtime", ArchiveItem::Kind::File, ""}}),
              QString());
    const QString staging = un7zStagingFolder(m_program, QStringLiteral("cef79"));
    EXPECT_EQ(staging, m_program + QStringLiteral("cef79.unpacking"));
    // A file in the staging folder stands for an unpack ended part way through.
    writeFile(staging + QStringLiteral("/resources.pak"), "31 of 100 MB");

    // removeUnpackLeftovers deletes the staging folder of the given name.
    removeUnpackLeftovers(m_program, QStringLiteral("cef79"));
    EXPECT_FALSE(QFileInfo::exists(staging));

    // A staging folder recreated before un7z must not carry its resources.pak into the target, and
    // it must be gone afterwards.
    writeFile(staging + QStringLiteral("/resources.pak"), "31 of 100 MB");
    ASSERT_EQ(un7zError(m_program, QStringLiteral("cef79")), QString());
    EXPECT_EQ(entriesBelow(target(QStringLiteral("cef79"))), QStringList{QStringLiteral("libcef.dll")});
    EXPECT_FALSE(QFileInfo::exists(staging));
}

TEST(SevenZaLibrary, HandsOutReadersOnlyFor7zClassAndInArchiveInterface)
{
    // CreateObject is taken straight from the library to check what it hands out, without un7z in
    // between.
    const os::SharedLibrary library(distFolder + QStringLiteral("/7za.dll"));
    ASSERT_TRUE(library.isLoaded()) << "the archive library could not be loaded from " << TEST_DIST_DIR;
    const auto createObject = reinterpret_cast<SevenZaCreateObject>(library.symbol("CreateObject"));
    ASSERT_NE(createObject, nullptr);

    const SevenZaGuid sevenZip = SEVEN_ZA_CLASS_7Z;
    const SevenZaGuid inArchive = SEVEN_ZA_INTERFACE_IN_ARCHIVE;
    SevenZaGuid zipFormat = sevenZip;
    // Changing one byte of data4 gives a class id and an interface id that no longer equal the 7z
    // reader's.
    zipFormat.data4[5] = 0x01;
    SevenZaGuid outArchive = inArchive;
    outArchive.data4[6] = 0x01;

    // object is preset to a non-null value, so the following null checks prove CreateObject
    // cleared it on refusal.
    void *object = &object;
    EXPECT_EQ(createObject(&zipFormat, &inArchive, &object), SEVEN_ZA_UNKNOWN_CLASS);
    EXPECT_EQ(object, nullptr);
    object = &object;
    EXPECT_EQ(createObject(&sevenZip, &outArchive, &object), SEVEN_ZA_UNKNOWN_INTERFACE);
    EXPECT_EQ(object, nullptr);

    ASSERT_EQ(createObject(&sevenZip, &inArchive, &object), SEVEN_ZA_OK);
    auto *reader = static_cast<SevenZaReader *>(object);
    ASSERT_NE(reader, nullptr);
    // The reader's size field must equal the SevenZaReader struct size.
    EXPECT_EQ(reader->size, sizeof(SevenZaReader));
    // extractAll on a reader that opened no archive returns a non-null result, which here is an
    // error.
    EXPECT_NE(reader->extractAll(reader, "/nonexistent"), nullptr) << "extracting before opening must fail";
    reader->release(reader);
}

// items are written through libarchive as given. refusedItem is the quoted name the error must
// contain; "@ELSEWHERE@" in it is replaced like in the items.
struct HostileCase {
    const char *label;
    std::vector<ArchiveItem> items;
    const char *refusedItem;
};

// googletest prints a failing parameter with this instead of a dump of its bytes.
void PrintTo(const HostileCase &c, std::ostream *os)
{
    *os << c.label;
}

class HostileArchiveTest : public Un7zTest, public ::testing::WithParamInterface<HostileCase>
{
protected:
    // A second temporary folder outside the sandbox, used as the outside place that links and
    // absolute paths aim at.
    QTemporaryDir m_elsewhere;
};

// "@ELSEWHERE@" in an item stands for a folder outside the sandbox.
TEST_P(HostileArchiveTest, FailsNamingTheItemAndWritesNothingOutsideTheTarget)
{
    ASSERT_TRUE(m_elsewhere.isValid());
    HostileCase c = GetParam();
    const std::string elsewhere = m_elsewhere.path().toStdString();
    std::string refused = c.refusedItem;
    for (std::string *text : {&refused}) {
        if (const auto at = text->find("@ELSEWHERE@"); at != std::string::npos)
            text->replace(at, 11, elsewhere);
    }
    for (ArchiveItem &item : c.items) {
        for (std::string *text : {&item.path, &item.linkTarget}) {
            if (const auto at = text->find("@ELSEWHERE@"); at != std::string::npos)
                text->replace(at, 11, elsewhere);
        }
    }
    ASSERT_EQ(write7zWithLibarchive(archive(QStringLiteral("pack")), c.items), QString());

    const QString error = un7zError(m_program, QStringLiteral("pack"));

    EXPECT_TRUE(error.contains(QString::fromStdString(refused))) << error.toStdString();
    // Outside the target there must be exactly the program folder, its library and the archive.
    // Any item written beside or above the target would add an entry here, and so would the target
    // folder itself.
    EXPECT_EQ(outsideTarget(QStringLiteral("pack")),
              (QStringList{QStringLiteral("program"), QStringLiteral("program/7za.dll"),
                           QStringLiteral("program/pack.7z")}));
    EXPECT_EQ(entriesBelow(m_elsewhere.path()), QStringList());
    EXPECT_FALSE(QFileInfo::exists(m_program + QStringLiteral("pack/before.txt")))
        << "all or nothing: not even the items before the hostile one";
}

using Kind = ArchiveItem::Kind;

std::vector<HostileCase> hostileCases()
{
    // Each case starts with a harmless before.txt, so a refusal that came only after earlier items
    // were written would show in the last check.
    return {HostileCase{"DotDot",
                        {{"before.txt", "fine", Kind::File, ""}, {"../x", "evil", Kind::File, ""}},
                        "\"../x\""},
            HostileCase{"DotDotTwice",
                        {{"before.txt", "fine", Kind::File, ""}, {"a/../../../x", "evil", Kind::File, ""}},
                        "\"a/../../../x\""},
            HostileCase{"Absolute",
                        {{"before.txt", "fine", Kind::File, ""}, {"@ELSEWHERE@/x", "evil", Kind::File, ""}},
                        "\"@ELSEWHERE@/x\""},
            HostileCase{"SymlinkOutThenFileThroughIt",
                        {{"before.txt", "fine", Kind::File, ""},
                         {"link", "", Kind::Symlink, "@ELSEWHERE@"},
                         {"link/x", "evil", Kind::File, ""}},
                        "\"link\""},
            HostileCase{"SymlinkClimbingOut",
                        {{"before.txt", "fine", Kind::File, ""},
                         {"sub/link", "", Kind::Symlink, "../../.."},
                         {"sub/link/x", "evil", Kind::File, ""}},
                        "\"sub/link\""},
            HostileCase{"FileThroughAnInnerSymlink",
                        {{"before.txt", "fine", Kind::File, ""},
                         {"dir", "", Kind::Folder, ""},
                         {"link", "", Kind::Symlink, "dir"},
                         {"link/x", "evil", Kind::File, ""}},
                        "\"link/x\""}};
}

INSTANTIATE_TEST_SUITE_P(Archives, HostileArchiveTest, ::testing::ValuesIn(hostileCases()),
                         [](const ::testing::TestParamInfo<HostileCase> &info) { return info.param.label; });

} // namespace
