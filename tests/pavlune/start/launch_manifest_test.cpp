// The launch manifest's reading rules, the show sequence's choice and the updater refresh's rule.
#include "pavlune/start/launch_manifest.h"

#include <gtest/gtest.h>

namespace
{

// One row of the manifest table: the body, whether it is reported applied, the branch with the
// runtime present, and the version and isupdate expected after reading.
struct ManifestCase {
    const char *name;
    const char *body;
    bool applied;
    ShowBranch branch; // with the runtime present
    const char *version;
    std::int32_t isupdate;
    // gtest prints only the row's name for a failing row.
    friend void PrintTo(const ManifestCase &c, std::ostream *os) { *os << c.name; }
};

class LaunchManifestTable : public ::testing::TestWithParam<ManifestCase>
{
};

TEST_P(LaunchManifestTable, ReadsTheManifestAndChoosesTheBranch)
{
    const ManifestCase &c = GetParam();
    bool applied = false;
    const LaunchManifest manifest = readLaunchManifest(QString::fromUtf8(c.body), &applied);
    EXPECT_EQ(applied, c.applied);
    EXPECT_EQ(manifest.version, QString::fromUtf8(c.version));
    EXPECT_EQ(manifest.isupdate, c.isupdate);
    // A row that starts the browser must fall back to ComponentBootstrap without the runtime.
    // Prompting rows are checked only with the runtime present.
    EXPECT_EQ(chooseShowBranch(manifest, true), c.branch);
    if (c.branch == ShowBranch::BrowserStart) {
        EXPECT_EQ(chooseShowBranch(manifest, false), ShowBranch::ComponentBootstrap);
    }
}

// With 260119 as the reference, isupdate 1 prompts for any other version, lower or higher.
// isupdate is taken from 1, "1" and true but not from "one", and a numeric version becomes its
// digits. An empty body or one without a version key is not applied. A non-JSON body mentioning
// "version" is applied yet yields empty fields.
INSTANTIATE_TEST_SUITE_P(
    Cases, LaunchManifestTable,
    ::testing::Values(ManifestCase{"SameVersion", R"({"version":"260119","isupdate":1})", true,
                                   ShowBranch::BrowserStart, "260119", 1},
                      ManifestCase{"LowerVersion", R"({"version":"260118","isupdate":1})", true,
                                   ShowBranch::UpdatePrompt, "260118", 1},
                      ManifestCase{"HigherVersion", R"({"version":"260120","isupdate":1})", true,
                                   ShowBranch::UpdatePrompt, "260120", 1},
                      ManifestCase{"NotMandatory", R"({"version":"260120","isupdate":0})", true,
                                   ShowBranch::BrowserStart, "260120", 0},
                      ManifestCase{"IsupdateDigitString", R"({"version":"260120","isupdate":"1"})", true,
                                   ShowBranch::UpdatePrompt, "260120", 1},
                      ManifestCase{"IsupdateWord", R"({"version":"260120","isupdate":"one"})", true,
                                   ShowBranch::BrowserStart, "260120", 0},
                      ManifestCase{"IsupdateTrue", R"({"version":"260120","isupdate":true})", true,
                                   ShowBranch::UpdatePrompt, "260120", 1},
                      ManifestCase{"VersionAsNumber", R"({"version":260119,"isupdate":1})", true,
                                   ShowBranch::BrowserStart, "260119", 1},
                      ManifestCase{"NoVersionKey", R"({"weburl":"http://127.0.0.1/","isupdate":1})", false,
                                   ShowBranch::BrowserStart, "", 0},
                      ManifestCase{"EmptyBody", "", false, ShowBranch::BrowserStart, "", 0},
                      ManifestCase{"NotJson", R"(<html>"version"</html>)", true, ShowBranch::BrowserStart, "",
                                   0}));

TEST(LaunchManifest, ReadsEveryMemberAndKeepsAnEmptySoftname)
{
    bool applied = false;
    const LaunchManifest manifest =
        readLaunchManifest(QStringLiteral(R"({"upstr":"新功能","isupdate":0,"isupupdate":1,"version":"260119",
        "updateversion":"1.0.0.6","subversion":"04","downupdateurl":"http://h/u.exe","helpurl":"http://h/help",
        "remourl":"http://h/remo.exe","softname":"","weburl":"http://h/app",
        "trustedorigins":["https://pay.example.test",8080,null]})"),
                           &applied);
    EXPECT_TRUE(applied);
    EXPECT_EQ(manifest.upstr, QStringLiteral("新功能"));
    EXPECT_EQ(manifest.isupupdate, 1);
    EXPECT_EQ(manifest.updateversion, QStringLiteral("1.0.0.6"));
    EXPECT_EQ(manifest.subversion, QStringLiteral("04"));
    EXPECT_EQ(manifest.downupdateurl, QStringLiteral("http://h/u.exe"));
    EXPECT_EQ(manifest.helpurl, QStringLiteral("http://h/help"));
    EXPECT_EQ(manifest.remourl, QStringLiteral("http://h/remo.exe"));
    EXPECT_TRUE(manifest.softname.isEmpty());
    EXPECT_EQ(manifest.weburl, QStringLiteral("http://h/app"));
    // The array's number becomes its digits and its null an empty entry, so the list keeps one
    // entry per element.
    EXPECT_EQ(manifest.trustedorigins,
              QStringList({QStringLiteral("https://pay.example.test"), QStringLiteral("8080"), QString()}));
    // The prompt joins a fixed heading and upstr with CR LF.
    EXPECT_EQ(updatePromptText(manifest), QStringLiteral("检测到软件有新的更新\r\n新功能"));
}

TEST(LaunchManifest, TrustsNoMoreOriginsUnlessTheyComeAsAnArray)
{
    // A string, an object or no key each leave the origin list empty.
    for (const char *body : {R"({"version":"260119","trustedorigins":"https://pay.example.test"})",
                             R"({"version":"260119","trustedorigins":{"a":"https://pay.example.test"}})",
                             R"({"version":"260119"})"}) {
        bool applied = false;
        EXPECT_TRUE(readLaunchManifest(QString::fromUtf8(body), &applied).trustedorigins.isEmpty()) << body;
    }
}

// A kept manifest that once asked for an update and a new updater brings the page and the caption
// back, and nothing else: no prompt, no updater refresh, no versions.
TEST(LaunchManifest, AKeptManifestOffersNoUpdate)
{
    bool applied = false;
    // withoutUpdates keeps softname, weburl, trustedorigins, remourl and helpurl, and empties
    // upstr, version, updateversion, subversion and downupdateurl. Even with isupdate 1 in the
    // source, the kept manifest starts the browser.
    const LaunchManifest kept = withoutUpdates(
        readLaunchManifest(QStringLiteral(R"({"upstr":"新功能","isupdate":1,"isupupdate":1,"version":"260120",
        "updateversion":"1.0.0.6","subversion":"04","downupdateurl":"http://h/u.exe","helpurl":"http://h/help",
        "remourl":"http://h/remo.exe","softname":"演示店","weburl":"http://h/app",
        "trustedorigins":["https://pay.example.test"]})"),
                           &applied));
    EXPECT_EQ(kept.softname, QStringLiteral("演示店"));
    EXPECT_EQ(kept.weburl, QStringLiteral("http://h/app"));
    EXPECT_EQ(kept.trustedorigins, QStringList{QStringLiteral("https://pay.example.test")});
    EXPECT_EQ(kept.remourl, QStringLiteral("http://h/remo.exe"));
    EXPECT_EQ(kept.helpurl, QStringLiteral("http://h/help"));
    EXPECT_EQ(chooseShowBranch(kept, true), ShowBranch::BrowserStart);
    EXPECT_EQ(chooseShowBranch(kept, false), ShowBranch::ComponentBootstrap);
    // Both are false: with updateversion emptied, not even a missing updater is fetched.
    EXPECT_FALSE(needsUpdaterRefresh(kept, QString()));
    EXPECT_FALSE(needsUpdaterRefresh(kept, QStringLiteral("1.0.0.5")));
    for (const QString &text :
         {kept.upstr, kept.version, kept.updateversion, kept.subversion, kept.downupdateurl})
        EXPECT_TRUE(text.isEmpty()) << text.toStdString();
}

TEST(UpdaterRefresh, RunsOnlyWhenAskedAndTheVersionDiffers)
{
    LaunchManifest manifest;
    manifest.isupupdate = 1;
    manifest.updateversion = QStringLiteral("1.0.0.5");
    EXPECT_FALSE(needsUpdaterRefresh(manifest, QStringLiteral("1.0.0.5")));
    EXPECT_TRUE(needsUpdaterRefresh(manifest, QStringLiteral("1.0.0.4")));
    EXPECT_TRUE(needsUpdaterRefresh(manifest, QString())) << "a missing update.exe is fetched";
    manifest.isupupdate = 0;
    EXPECT_FALSE(needsUpdaterRefresh(manifest, QStringLiteral("1.0.0.4")));
    manifest.isupupdate = 1;
    manifest.updateversion.clear();
    EXPECT_FALSE(needsUpdaterRefresh(manifest, QString()));
}

// A release outside this till's share is not offered at its start; a halted one offers neither
// the update nor the updater's refresh; the page is the same either way.
TEST(LaunchManifest, TheReleaseGateTakesAwayOnlyTheUpdate)
{
    // rollout 10 and halt 0 are read into the gate as a 10 percent share that is not halted.
    bool applied = false;
    const LaunchManifest manifest = readLaunchManifest(
        QStringLiteral(R"({"version":"260120","isupdate":1,"isupupdate":1,"updateversion":"1.0.0.6",
                          "weburl":"https://shop.example/app","rollout":10,"halt":0})"),
        &applied);
    ASSERT_TRUE(applied);
    EXPECT_EQ(manifest.gate.rolloutPercent, 10);
    EXPECT_FALSE(manifest.gate.halted);
    // Update keeps isupdate and isupupdate at 1 and prompts. NotYet clears only isupdate, so the
    // browser starts but the updater request stays. Halted clears both. weburl and version are
    // checked unchanged after every decision, so the gate alters only the two update flags.
    const struct {
        release_gate::Decision decision;
        int isupdate, isupupdate;
        ShowBranch branch;
    } cases[] = {
        {release_gate::Decision::Update, 1, 1, ShowBranch::UpdatePrompt},
        {release_gate::Decision::NotYet, 0, 1, ShowBranch::BrowserStart},
        {release_gate::Decision::Halted, 0, 0, ShowBranch::BrowserStart},
    };
    for (const auto &c : cases) {
        const LaunchManifest gated = gatedForTill(manifest, c.decision);
        EXPECT_EQ(gated.isupdate, c.isupdate);
        EXPECT_EQ(gated.isupupdate, c.isupupdate);
        EXPECT_EQ(chooseShowBranch(gated, true), c.branch);
        EXPECT_EQ(gated.weburl, manifest.weburl);
        EXPECT_EQ(gated.version, manifest.version);
    }
}

} // namespace
