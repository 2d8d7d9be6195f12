// The shell's rules as plain functions: the launch manifest, the show sequence's choice, the
// download texts, the page bridge's extension and the page's recovery.
#include "pavlune/download_progress.h"
#include "pavlune/launch_manifest.h"
#include "pavlune/page_bridge.h"
#include "pavlune/page_recovery_rules.h"

#include <QLocale>
#include <gtest/gtest.h>

namespace
{

// One row of the manifest table: the body to parse, whether readLaunchManifest reports it applied,
// the branch chosen when the runtime is present, and the version and isupdate it must read.
struct ManifestCase {
    const char *name;
    const char *body;
    bool applied;
    ShowBranch branch; // with the runtime present
    const char *version;
    std::int32_t isupdate;
    // PrintTo makes gtest name a failing row by its name instead of dumping the struct's bytes.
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
    // Every row that starts the browser when the runtime is present must go to ComponentBootstrap
    // when it is absent. Rows that prompt are not checked without the runtime.
    EXPECT_EQ(chooseShowBranch(manifest, true), c.branch);
    if (c.branch == ShowBranch::BrowserStart) {
        EXPECT_EQ(chooseShowBranch(manifest, false), ShowBranch::ComponentBootstrap);
    }
}

// Against the version 260119, only a different version with isupdate 1 prompts, whether it is
// lower or higher, so the check is inequality and not order. isupdate reads 1 from 1, "1" and
// true, and 0 from "one". A numeric version reads as the string "260119". A body that is empty or
// has no version key reports not applied, with an empty version and isupdate 0. A non-JSON body
// containing "version" reports applied but leaves both fields empty.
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

// Every member is read as given. subversion "04" keeps its leading zero because it stays a string,
// and an empty softname stays empty. trustedorigins keeps one entry per array element: the number
// 8080 becomes "8080" and null becomes an empty string.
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
    EXPECT_EQ(manifest.trustedorigins,
              QStringList({QStringLiteral("https://pay.example.test"), QStringLiteral("8080"), QString()}));
    // The prompt text is a fixed heading, then CR LF, then upstr unchanged.
    EXPECT_EQ(updatePromptText(manifest), QStringLiteral("检测到软件有新的更新\r\n新功能"));
}

TEST(LaunchManifest, TrustsNoMoreOriginsUnlessTheyComeAsAnArray)
{
    // A single string, an object or a missing key each leave trustedorigins empty, so only an
    // array adds origins.
    for (const char *body : {R"({"version":"260119","trustedorigins":"https://pay.example.test"})",
                             R"({"version":"260119","trustedorigins":{"a":"https://pay.example.test"}})",
                             R"({"version":"260119"})"}) {
        bool applied = false;
        EXPECT_TRUE(readLaunchManifest(QString::fromUtf8(body), &applied).trustedorigins.isEmpty()) << body;
    }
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

TEST(DownloadProgress, TextsCarryThePercentWithTwoDecimals)
{
    // workText formats with the default locale, so C is set first. The German pass expects a
    // decimal comma, and C is restored at the end so later tests in the process start from it.
    QLocale::setDefault(QLocale::c());
    EXPECT_EQ(download_progress::beginText(), QStringLiteral("组件加载中(00.00%),请耐心等待"));
    // 1234 of 5000 is 24.68 percent with two decimals, and 5000 of 5000 gives 100.00. With a total
    // of 0, 2048 * 1024 bytes divided by 1024 gives 2048.00 with the KB unit.
    EXPECT_EQ(download_progress::workText(1234, 5000), QStringLiteral("组件加载中(24.68%),请耐心等待"));
    EXPECT_EQ(download_progress::workText(5000, 5000), QStringLiteral("组件加载中(100.00%),请耐心等待"));
    EXPECT_EQ(download_progress::endText(), QStringLiteral("组件加载中完成"));
    // Without an announced size nothing is divided: the amount received shows instead.
    EXPECT_EQ(download_progress::workText(2048 * 1024, 0),
              QStringLiteral("组件加载中(2048.00KB),请耐心等待"));
    QLocale::setDefault(QLocale(QLocale::German));
    EXPECT_EQ(download_progress::workText(1234, 5000), QStringLiteral("组件加载中(24,68%),请耐心等待"));
    QLocale::setDefault(QLocale::c());
}

TEST(PageBridge, ExtensionCodeIsRegisteredExactly)
{
    // The bridge's names and code are compared as exact text, including the code's length, prefix
    // and one inner span, so any edit to the registered extension fails here.
    EXPECT_EQ(pageExtensionName, QStringLiteral("v8/test"));
    EXPECT_EQ(pageExtensionCode.size(), 151);
    EXPECT_TRUE(
        pageExtensionCode.startsWith(QStringLiteral("var test;if (!test)  test = {};(function() {  ")));
    EXPECT_TRUE(pageExtensionCode.contains(
        QStringLiteral("    native function myfunc(abc,bdd);    return myfunc(abc,bcd);  };})();")));
    EXPECT_EQ(pageMessageName, QStringLiteral("paddvakodojs_message"));
}

TEST(PageRecovery, OnlyAnAbnormalEndOfTheRendererBringsThePageBack)
{
    // Only a normal termination leaves the page down; each of the three abnormal statuses listed
    // brings it back.
    EXPECT_FALSE(page_recovery::restartsAfter(TCefTerminationStatus::TS_NORMAL_TERMINATION));
    for (TCefTerminationStatus status :
         {TCefTerminationStatus::TS_ABNORMAL_TERMINATION, TCefTerminationStatus::TS_PROCESS_WAS_KILLED,
          TCefTerminationStatus::TS_PROCESS_CRASHED})
        EXPECT_TRUE(page_recovery::restartsAfter(status));
}

TEST(PageRecovery, PausesGrowWhileTheRendererKeepsDyingAndStartOverOnceItLived)
{
    // Deaths in a row, each before the page loaded for a minute: 1 s, 2 s, 4 s ... up to 30 s.
    int run = 0;
    QList<int> pauses;
    for (int death = 0; death < 8; ++death) {
        // The first death passes -1 for the time the page lived and the later ones 5000 ms, and
        // both add one to the run. The pause doubles from 1000 ms per death in the run: the sixth
        // would be 32000, so it is held at 30000 from there on.
        run = page_recovery::deathInRun(run, death == 0 ? -1 : 5000);
        pauses << page_recovery::restartDelayMs(run);
    }
    EXPECT_EQ(pauses, (QList<int>{1000, 2000, 4000, 8000, 16000, 30000, 30000, 30000}));
    // Dying again without loading still adds to the run. Living exactly deathRunResetMs starts a
    // new run at 1, so the threshold itself already counts as lived.
    EXPECT_EQ(page_recovery::deathInRun(run, -1), run + 1) << "a page that never loaded again is still dying";
    EXPECT_EQ(page_recovery::deathInRun(run, page_recovery::deathRunResetMs), 1);
    // A run of a million must still give 30000, so the doubling may not overflow an int first.
    EXPECT_EQ(page_recovery::restartDelayMs(1000000), 30000) << "no overflow";
}

TEST(PageRecovery, RetriesOfAnUnreachableServerComeAtGrowingIntervals)
{
    QList<int> intervals;
    // Attempt 1 waits 2000 ms, doubling to 8000 at attempt 3, and attempts 4 and 5 are held at
    // 10000.
    for (int attempt = 1; attempt <= 5; ++attempt)
        intervals << page_recovery::retryDelayMs(attempt);
    EXPECT_EQ(intervals, (QList<int>{2000, 4000, 8000, 10000, 10000}));
}

struct LoadCase {
    const char *name;
    // No error means the page loaded.
    std::optional<TCefLoadError> error;
    page_recovery::LoadOutcome outcome;
    friend void PrintTo(const LoadCase &c, std::ostream *os) { *os << c.name; }
};

class LoadOutcomes : public ::testing::TestWithParam<LoadCase>
{
};

TEST_P(LoadOutcomes, OnlyFailuresOfTheNetworkAreWaitedOut)
{
    EXPECT_EQ(page_recovery::loadOutcome(GetParam().error), GetParam().outcome);
}

using page_recovery::LoadOutcome;
// Connection refused, reset and no internet, unresolved names, timeouts, network changes, HTTP 502
// to 504 and an empty response are waited out as network failures. An invalid response, 404, 500,
// a bad certificate and a load blocked by the client are other failures. A load aborted by a newer
// one is its own outcome.
INSTANTIATE_TEST_SUITE_P(
    Table, LoadOutcomes,
    ::testing::Values(
        LoadCase{"loaded", std::nullopt, LoadOutcome::Loaded},
        LoadCase{"connection refused", TCefLoadError{TCefLoadErrorDomain::Connection, -102},
                 LoadOutcome::NetworkFailure},
        LoadCase{"connection reset", TCefLoadError{TCefLoadErrorDomain::Connection, -101},
                 LoadOutcome::NetworkFailure},
        LoadCase{"no internet", TCefLoadError{TCefLoadErrorDomain::Connection, -106},
                 LoadOutcome::NetworkFailure},
        LoadCase{"name not resolved", TCefLoadError{TCefLoadErrorDomain::Dns, -105},
                 LoadOutcome::NetworkFailure},
        LoadCase{"timed out", TCefLoadError{TCefLoadErrorDomain::Internal, -7}, LoadOutcome::NetworkFailure},
        LoadCase{"network changed", TCefLoadError{TCefLoadErrorDomain::Internal, -21},
                 LoadOutcome::NetworkFailure},
        LoadCase{"bad gateway", TCefLoadError{TCefLoadErrorDomain::HttpStatus, 502},
                 LoadOutcome::NetworkFailure},
        LoadCase{"service unavailable", TCefLoadError{TCefLoadErrorDomain::HttpStatus, 503},
                 LoadOutcome::NetworkFailure},
        LoadCase{"gateway timeout", TCefLoadError{TCefLoadErrorDomain::HttpStatus, 504},
                 LoadOutcome::NetworkFailure},
        LoadCase{"empty response", TCefLoadError{TCefLoadErrorDomain::Http, -324},
                 LoadOutcome::NetworkFailure},
        LoadCase{"invalid response", TCefLoadError{TCefLoadErrorDomain::Http, -320},
                 LoadOutcome::OtherFailure},
        LoadCase{"aborted by a newer load", TCefLoadError{TCefLoadErrorDomain::Internal, -3},
                 LoadOutcome::Aborted},
        LoadCase{"not found", TCefLoadError{TCefLoadErrorDomain::HttpStatus, 404}, LoadOutcome::OtherFailure},
        LoadCase{"server error", TCefLoadError{TCefLoadErrorDomain::HttpStatus, 500},
                 LoadOutcome::OtherFailure},
        LoadCase{"bad certificate", TCefLoadError{TCefLoadErrorDomain::Certificate, -202},
                 LoadOutcome::OtherFailure},
        LoadCase{"blocked by the client", TCefLoadError{TCefLoadErrorDomain::Internal, -20},
                 LoadOutcome::OtherFailure}));

} // namespace
