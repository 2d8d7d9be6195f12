/*
 * Runs the updater form against a local test server through UpdaterFixture and checks which list
 * entries it keeps, how it numbers and sizes them, and what it does when the list cannot be used
 * or is not believed. Each test first places files in the program folder and serves a list, then
 * builds the form with makeForm. The checks read the form as soon as makeForm returns, so by then
 * the list has been fetched and read. Parameterised suites derive from both the fixture and
 * WithParamInterface, so every case gets its own fixture instance. The forged-list cases change
 * the server's answers after the honest list is served, so the form sees only the altered answers.
 */
#include "updater_fixture.h"

#include "layers/os/file_version.h"
#include "layers/trust/release_trust.h"
#include "layers/ui/flat_button.h"
#include "support/release_signing.h"
#include "support/scoped_env.h"
#include "update/update_list.h"
#include "update/update_list_view.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QTemporaryDir>
#include <functional>

namespace
{

// One row of the selection test: a label for failures, the target name as the list writes it, what
// to place at that target, the flag members spliced into the entry, and whether the entry must be
// kept.
struct SelectionRow {
    const char *name;
    const char *tofilename;
    const char *distFile; // copied into place; "text" writes a text file; nullptr: missing
    const char *flags;    // JSON members
    bool kept;
};

// One list, one real program folder: each row's target is a real file with or without version
// information, read back through the same version reader the updater uses.
TEST_F(UpdaterFixture, SelectsEntriesByExistenceAndRealFileVersions)
{
    const SelectionRow rows[] = {
        {"local, existing", "l1.exe", "update.exe",
         R"("ischeck_local":1,"ischeck_version":1,"version":"9.9.9.9")", false},
        {"local as text", "l2.exe", "update.exe", R"("ischeck_local":"1")", false},
        {"local as true", "l3.exe", "update.exe", R"("ischeck_local":true)", false},
        {"local, missing", "l4.exe", nullptr, R"("ischeck_local":1,"version":"1.0.0.5")", true},
        {"local and version, missing, empty version", "l5.exe", nullptr,
         R"("ischeck_local":1,"ischeck_version":1,"version":"")", false},
        {"same version", "v1.exe", "update.exe", R"("ischeck_version":1,"version":"1.0.0.5")", false},
        {"same version of the shell", "v2.exe", "pavlune.exe",
         R"("ischeck_version":1,"version":"1.0.26.119")", false},
        {"older file", "v3.exe", "update.exe", R"("ischeck_version":1,"version":"1.0.0.6")", true},
        {"text comparison", "v4.exe", "update.exe", R"("ischeck_version":1,"version":"1.0.0.05")", true},
        {"no version information", "v5.txt", "text", R"("ischeck_version":1,"version":"1.0.0.5")", true},
        {"no version information, empty version", "v6.txt", "text", R"("ischeck_version":1,"version":"")",
         false},
        {"version test, missing", "sub\\v7.exe", nullptr, R"("ischeck_version":1,"version":"1.0.0.5")", true},
        {"version test, missing, empty version", "v8.exe", nullptr, R"("ischeck_version":1,"version":"")",
         false},
        {"version test in a subfolder", "sub\\v9.exe", "update.exe",
         R"("ischeck_version":1,"version":"1.0.0.5")", false},
        {"no tests", "n1.exe", "update.exe", R"("ischeck_local":0,"ischeck_version":0,"version":"1.0.0.5")",
         true},
        {"other flag values", "n2.exe", "update.exe",
         R"("ischeck_local":2,"ischeck_version":"yes","version":"1.0.0.5")", true},
    };
    QStringList entries;
    for (const SelectionRow &row : rows) {
        QString relative = QString::fromUtf8(row.tofilename);
        // The list keeps Windows separators, but the file is placed with slashes, so sub\v9.exe
        // lands in the subfolder the target resolves to.
        relative.replace(QLatin1Char('\\'), QLatin1Char('/'));
        if (row.distFile && QByteArray(row.distFile) == "text")
            writeFile(relative, "plain text\n");
        else if (row.distFile)
            copyFromDist(QString::fromUtf8(row.distFile), relative);
        // Every row becomes an entry whatever its file, with filename "f" and size "1", so only
        // flags, versions and files on disk decide selection.
        entries.append(entry(QString::fromUtf8(row.tofilename), QStringLiteral("f"), QStringLiteral("1"),
                             QString::fromUtf8(row.flags)));
    }
    ASSERT_EQ(FileVersionText(folder() + QStringLiteral("v1.exe")), QStringLiteral("1.0.0.5"))
        << "update.exe in the program folder carries no version 1.0.0.5";
    serveList(entries);

    const auto form = makeForm();
    QStringList listed;
    for (const Tlistdata &record : form->fileList())
        listed.append(record.tofilename);
    for (const SelectionRow &row : rows)
        EXPECT_EQ(listed.contains(QString::fromUtf8(row.tofilename)), row.kept) << row.name;
    EXPECT_EQ(m_killed, QStringList({QStringLiteral("pavlune.exe"), QStringLiteral("pavlune.exe")}));
}

TEST_F(UpdaterFixture, NumbersKeptRowsPastNineAndSumsTheirSizes)
{
    writeFile(QStringLiteral("present.txt"), "x");
    QStringList entries;
    qint64 total = 0;
    // Each round adds a skipped entry for present.txt, which exists and asks for the local test,
    // then a kept f<i>.bin of 1000 × (i + 1) bytes. Skipped rows must not use up row numbers.
    for (int i = 0; i < 12; ++i) {
        entries.append(entry(QStringLiteral("present.txt"), QStringLiteral("skip"), QStringLiteral("999"),
                             QStringLiteral(R"("ischeck_local":1)")));
        // Row 3 gets the size "abc", which adds 0 to the total but is still shown as written.
        const QString size = i == 3 ? QStringLiteral("abc") : QString::number(1000 * (i + 1));
        total += i == 3 ? 0 : 1000 * (i + 1);
        entries.append(entry(QStringLiteral("f%1.bin").arg(i), QStringLiteral("f%1.bin").arg(i), size));
    }
    // 1025024 bytes is 1001 KB, past the kilobyte limit, so this row shows 0.98 MB.
    entries.append(entry(QStringLiteral("big.bin"), QStringLiteral("big.bin"), QStringLiteral("1025024")));
    total += 1025024;
    serveList(entries);

    const auto form = makeForm();
    const QList<Tlistdata> &list = form->fileList();
    // Twelve f<i>.bin rows plus big.bin. None of the twelve present.txt entries is kept.
    ASSERT_EQ(list.size(), 13);
    const QStringList expectedNumbers = {"01", "02", "03", "04", "05", "06", "07",
                                         "08", "09", "10", "11", "12", "13"};
    for (int i = 0; i < list.size(); ++i)
        EXPECT_EQ(list.at(i).nob, expectedNumbers.at(i));
    // 1000 bytes is 0.98 KB and rounds to 1 KB.
    EXPECT_EQ(list.at(0).size1, QStringLiteral("1 KB"));
    EXPECT_EQ(list.at(3).size, QStringLiteral("abc"));
    EXPECT_EQ(list.at(3).size1, QStringLiteral("0 KB"));
    EXPECT_EQ(list.at(12).size1, QStringLiteral("0.98 MB"));
    EXPECT_TRUE(list.at(0).id.isEmpty());
    EXPECT_EQ(list.at(0).uptime, QStringLiteral("2024-05-01 12:00"));
    EXPECT_EQ(form->totalSize(), total);
    // 1000 × (1 + … + 12) = 78000, less the 4000 row 3 would have had, plus 1025024, gives
    // 1099024. That is about 1073 KB, which passes 1000, so the caption shows 1.05 MB.
    ASSERT_EQ(total, 1099024);
    EXPECT_EQ(form->st_allsize->text(), QStringLiteral("文件共：1.05 MB"));
    EXPECT_EQ(form->static_url->text(),
              QStringLiteral("程序地址：http://") + m_server.host() + QStringLiteral("/"));
    // The whole-run bar counts bytes, starting at 0, and its maximum is the list's byte total.
    EXPECT_EQ(form->wholeRunBar->maximum(), total);
    EXPECT_EQ(form->wholeRunBar->value(), 0);
    EXPECT_EQ(form->fileListView->topLevelItemCount(), 13);
}

// An empty updatelist array is a usable list: the form counts it as built and shows a zero total,
// unlike the unusable answers below.
TEST_F(UpdaterFixture, AnEmptyListShowsZeroTotal)
{
    serveList({});
    const auto form = makeForm();
    EXPECT_TRUE(form->listBuilt());
    EXPECT_EQ(form->fileListView->topLevelItemCount(), 0);
    EXPECT_EQ(form->st_allsize->text(), QStringLiteral("文件共：0 KB"));
    EXPECT_EQ(form->totalSize(), 0);
    EXPECT_EQ(form->wholeRunBar->value(), 0);
}

struct FailedListCase {
    const char *name;
    const char *body; // nullptr: the list address answers 404
};

// Combines the fixture with a parameter, so each unusable answer runs on its own fixture instance.
class UnusableListTest : public UpdaterFixture, public testing::WithParamInterface<FailedListCase>
{
};

// Every unusable answer gives the network message before the window opens; the window keeps its
// designed captions and its button does nothing.
TEST_P(UnusableListTest, ShowsTheNetworkMessageAndKeepsTheDesignedWindow)
{
    // Either a body that fails one of the list checks, or an error status on the list address.
    if (GetParam().body)
        serveListBody(GetParam().body);
    else
        m_server.serveStatus(QStringLiteral("/api/index.php"), 404);
    installShellStandIn();
    // The answerer collects the text of each dialog the form raises, so the single network message
    // can be compared as a one-item list.
    DialogAnswerer answerer;
    const auto form = makeForm();
    EXPECT_EQ(answerer.texts(), QStringList{QStringLiteral("可能是网络错误,请检查网络")});
    EXPECT_FALSE(form->listBuilt());
    EXPECT_EQ(form->fileListView->topLevelItemCount(), 0);
    // These are the captions the window starts with. A built list would replace them with a real
    // total and address.
    EXPECT_EQ(form->st_allsize->text(), QStringLiteral("文件共：00.00MB"));
    EXPECT_EQ(form->static_url->text(), QStringLiteral("程序地址："));
    form->show();
    // With no list, the click must not put the button into its running state: its caption stays
    // and the message panel stays hidden.
    form->upgradeButton->click();
    EXPECT_EQ(form->upgradeButton->text(), QStringLiteral("一键升级"));
    EXPECT_TRUE(form->messagePanel->isHidden());
    // Waits up to half a second for shell-started to appear; it must not appear.
    EXPECT_FALSE(waitUntil([this] { return fileExists(QStringLiteral("shell-started")); },
                           std::chrono::milliseconds(500)));
}

// Cases are named by index because gtest accepts only letters, digits and underscores in parameter
// names, and these names contain spaces.
INSTANTIATE_TEST_SUITE_P(
    Table, UnusableListTest,
    testing::Values(FailedListCase{"error status", nullptr},
                    FailedListCase{"no quoted marker", R"({status: 1, "updatelist": []})"},
                    FailedListCase{"marker without list", R"({"status":1})"},
                    FailedListCase{"list not an array", R"({"status":1,"updatelist":"x"})"},
                    FailedListCase{"marker in broken JSON", R"({"status":1,"updatelist":[)"}),
    [](const testing::TestParamInfo<FailedListCase> &info) { return std::to_string(info.index); });

// An attacker on the shop's network answers the updater: a list is believed only as the maker
// signed it, fresh and not older than one accepted before; anything else stops the updater with
// its own message, and no file is touched.
struct ForgedListCase {
    const char *name;
    // Changes what the server answers after the honest list has been served. It receives the exact
    // bytes served, so a signature can be made over them.
    std::function<void(TestHttpServer &, const QByteArray &list)> forge;
    // Whether the form must accept the list and replace a.txt.
    bool believed;
};

class ForgedListTest : public UpdaterFixture, public testing::WithParamInterface<ForgedListCase>
{
};

TEST_P(ForgedListTest, OnlyTheMakersCurrentListIsBelieved)
{
    QTemporaryDir state;
    // Each case runs with QUORVEL_STATE_DIR set to its own empty temporary folder, so nothing an
    // earlier case stored there is present when the list is checked.
    const ScopedEnv stateDir("QUORVEL_STATE_DIR", state.path().toUtf8());
    const QByteArray update = "the maker's new file";
    m_server.serveBody(QStringLiteral("/static/a.txt"), update);
    // A single entry for a.txt, carrying the served update's byte count and its SHA-256 as
    // lower-case hex.
    const QByteArray list =
        (R"({"status":1,"updatelist":[)" +
         entry(QStringLiteral("a.txt"), QStringLiteral("a.txt"), QString::number(update.size()),
               QStringLiteral(R"("sha256":"%1")")
                   .arg(QString::fromLatin1(
                       QCryptographicHash::hash(update, QCryptographicHash::Sha256).toHex()))) +
         "]}")
            .toUtf8();
    serveListBody(list);
    // Runs after the honest list is served, so each forge replaces or adds to what the server
    // answers.
    GetParam().forge(m_server, list);
    // a.txt starts as "old" and must still read "old" at the end unless the list was believed.
    writeFile(QStringLiteral("a.txt"), "old");
    installShellStandIn();
    DialogAnswerer answerer;
    const auto form = makeForm();
    // A refused list raises exactly one dialog, with update_list::refusedText. A believed list
    // raises none.
    EXPECT_EQ(answerer.texts(), GetParam().believed ? QStringList{} : QStringList{update_list::refusedText});
    EXPECT_EQ(form->listBuilt(), GetParam().believed);
    form->show();
    // Clicking in every case shows that, after a refusal, the button still leaves a.txt untouched.
    form->upgradeButton->click();
    EXPECT_EQ(readFile(QStringLiteral("a.txt")), GetParam().believed ? update : QByteArray("old"));
}

namespace forged
{
// Read once when the tests start. Every case sets its expiry relative to this, and one day either
// way is far beyond a test run's length.
const qint64 now = QDateTime::currentSecsSinceEpoch();
const qint64 day = 24 * 60 * 60;

// Serves the given bytes as plain text at the list address with .minisig appended, as the list's
// detached signature.
void signature(TestHttpServer &server, const QByteArray &signature)
{
    server.serveBody(QStringLiteral("/api/index.php.minisig"), signature, 200, "text/plain");
}
} // namespace forged

INSTANTIATE_TEST_SUITE_P(
    Attacks, ForgedListTest,
    testing::Values(
        ForgedListCase{"honest", [](TestHttpServer &, const QByteArray &) {}, true},
        ForgedListCase{"one_byte_altered",
                       [](TestHttpServer &server, const QByteArray &list) {
                           // A valid signature over the honest list is served beside a list with
                           // one name changed, so the signature no longer matches the bytes the
                           // form receives.
                           forged::signature(server, release_signing::documentSignature(
                                                         list, 1, forged::now + forged::day));
                           QByteArray altered = list;
                           altered.replace("a.txt", "b.txt");
                           server.serveBody(QStringLiteral("/api/index.php"), altered);
                       },
                       false},
        ForgedListCase{"signature_stripped",
                       [](TestHttpServer &server, const QByteArray &) { server.setSigning(false); }, false},
        ForgedListCase{"another_key",
                       [](TestHttpServer &server, const QByteArray &list) {
                           // Well formed and current, but made with release_signing::strangerKey
                           // instead of the default key.
                           forged::signature(
                               server, release_signing::documentSignature(list, 1, forged::now + forged::day,
                                                                          release_signing::strangerKey()));
                       },
                       false},
        ForgedListCase{"expired",
                       [](TestHttpServer &server, const QByteArray &list) {
                           // The signature's expiry is set two days in the past.
                           forged::signature(server, release_signing::documentSignature(
                                                         list, 1, forged::now - 2 * forged::day));
                       },
                       false},
        ForgedListCase{"without_sequence_and_expiry",
                       [](TestHttpServer &server, const QByteArray &list) {
                           // A plain file signature over the same bytes, with no sequence number
                           // or expiry.
                           forged::signature(
                               server, release_signing::fileSignature(list, QStringLiteral("index.php")));
                       },
                       false},
        ForgedListCase{"older_than_one_accepted",
                       [](TestHttpServer &server, const QByteArray &list) {
                           // Records 500 as the accepted sequence for the list before the form
                           // runs, then serves a correctly signed list numbered 499.
                           release_trust::SequenceStore().record(release_trust::updateListDocument, 500);
                           forged::signature(server, release_signing::documentSignature(
                                                         list, 499, forged::now + forged::day));
                       },
                       false}),
    [](const testing::TestParamInfo<ForgedListCase> &info) { return std::string(info.param.name); });

} // namespace
