// The shell's main window in this process (without the browser runtime): the caption from the
// manifest, the update prompt branch, and the wait that keeps the window alive.
#include "pavlune/printing/print_queue.h"
#include "pavlune/printing/receipt_printer_settings.h"
#include "pavlune/start/delay_loop.h"
#include "pavlune/window/main_window.h"
#include "pavlune/window/status_overlay.h"
#include "support/dialog_answerer.h"
#include "support/own_cupsd.h"
#include "support/release_signing.h"
#include "support/scoped_env.h"
#include "support/shell_process.h"
#include "support/test_files.h"
#include "support/test_http_server.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <optional>

using namespace std::chrono_literals;

namespace
{

// Members are built in declaration order, so state exists before stateDir points the state
// directory variable at it. Every test therefore starts with no accepted manifest. programFolder
// serves as the window's empty program folder.
class MainWindow : public ::testing::Test
{
public:
    // Public so that the KeptManifestCase lambdas can redirect the host through a MainWindow
    // reference. The earlier override is dropped before the new one is set.
    void useManifestHost(const QString &host)
    {
        manifestHost.reset();
        manifestHost.emplace("PAVLUNE_MANIFEST_HOST", host.toUtf8());
    }

protected:
    // Serves the body as JSON at the manifest path and points the manifest host at this server.
    // The honest case below passes with nothing more served, so the server's own signing is enough
    // for the shell to believe it.
    void serveManifest(const QByteArray &body)
    {
        server.serveBody(QStringLiteral("/api/index.php"), body, 200, "application/json");
        useManifestHost(server.host());
    }

    // Answers every message box as it comes (they run nested event loops of their own) and keeps
    // their captions and texts.
    void answerMessageBoxes() { answerer.emplace(QMessageBox::Ok); }
    // Empty until answerMessageBoxes has created the answerer.
    QList<SeenDialog> boxes() const { return answerer ? answerer->seen() : QList<SeenDialog>(); }

    // Each test's shell starts from a till that has accepted no manifest yet.
    QTemporaryDir state;
    ScopedEnv stateDir{"QUORVEL_STATE_DIR", state.path().toUtf8()};
    std::optional<DialogAnswerer> answerer;
    receipt::ReceiptPrinterSettings receiptSettings;
    TestHttpServer server;
    std::optional<ScopedEnv> manifestHost;
    QTemporaryDir programFolder;
};

TEST_F(MainWindow, TakesItsCaptionFromTheManifestAndPromptsForAMandatoryUpdate)
{
    // isupdate 1 makes showing the window raise the update prompt instead of starting the browser.
    serveManifest(R"({"upstr":"1. 会员积分","isupdate":1,"version":"260118","softname":"演示店"})");
    TForm_main window(programFolder.path() + QLatin1Char('/'), receiptSettings);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("演示店"));
    answerMessageBoxes();
    window.show();
    // Two boxes are expected: the update prompt, and then a second notice.
    ASSERT_TRUE(waitUntil([&] { return boxes().size() >= 2; }, 30s));
    EXPECT_EQ(window.centralWidget()->size(), QSize(1107, 608)) << "the client area as created";
    EXPECT_EQ(boxes()[0].title, QStringLiteral("在线升级提示"));
    // The prompt text is the fixed line, then CRLF, then the manifest's upstr.
    EXPECT_EQ(boxes()[0].text, QStringLiteral("检测到软件有新的更新\r\n1. 会员积分"));
    EXPECT_EQ(boxes()[1].title, QStringLiteral("友情提示"));
    EXPECT_EQ(boxes()[1].text, QStringLiteral("升级文件不存在,请确认"));
    // When the browser area is laid out it is 30 pixels shorter than the 608-pixel client area;
    // with the update prompt it is not laid out.
    EXPECT_NE(window.browserArea->height(), 608 - 30) << "no browser area with the update prompt";
    EXPECT_FALSE(window.webLoadTimer->isActive()) << "no load of weburl with the update prompt";
    window.close();
}

struct CaptionCase {
    const char *name;
    QByteArray manifest;
    QString caption;
};

class MainWindowCaption : public MainWindow, public ::testing::WithParamInterface<CaptionCase>
{
};

// The caption as the window system shows it, not only as Qt holds it: Qt puts the application's
// name in place of an empty title.
TEST_P(MainWindowCaption, IsTheManifestsSoftnameOnScreen)
{
    serveManifest(GetParam().manifest);
    // The runtime's marker file: the show sequence takes the browser start, which needs no server.
    ASSERT_TRUE(QDir(programFolder.path()).mkpath(QStringLiteral("cef79")));
    // Only the file's existence is checked here, so an empty file is enough.
    QFile marker(programFolder.filePath(QStringLiteral("cef79/libcef.dll")));
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    marker.close();
    TForm_main window(programFolder.path() + QLatin1Char('/'), receiptSettings);
    EXPECT_EQ(window.windowTitle(), GetParam().caption);
    window.show();
    // The X11 title can only be read once the window has a native id.
    ASSERT_TRUE(waitUntil([&] { return window.isVisible() && window.internalWinId() != 0; }, 30s));
    // Polled because the window system may take the new title some time after show().
    EXPECT_TRUE(waitUntil(
        [&] { return x11::title(static_cast<x11::Window>(window.winId())) == GetParam().caption; }, 10s))
        << x11::title(static_cast<x11::Window>(window.winId())).toStdString();
}

// An empty or missing softname clears the caption rather than keeping the default. A body without
// a version counts as no manifest, so the default caption stays.
INSTANTIATE_TEST_SUITE_P(
    Manifests, MainWindowCaption,
    ::testing::Values(CaptionCase{"softname", R"({"version":"260119","softname":"演示店"})",
                                  QStringLiteral("演示店")},
                      CaptionCase{"empty_softname", R"({"version":"260119","softname":""})", QString()},
                      CaptionCase{"no_softname", R"({"version":"260119"})", QString()},
                      CaptionCase{"no_manifest", R"({"other":1})", QStringLiteral("Quorvel餐饮管理软件")}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(MainWindow, WithoutManifestTheCaptionStays)
{
    {
        // Built and destroyed inside this block, so its host refuses connections and the manifest
        // fetch fails.
        TestHttpServer closed;
        useManifestHost(closed.host());
    }
    TForm_main window(programFolder.path() + QLatin1Char('/'), receiptSettings);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Quorvel餐饮管理软件"));
    // With no manifest, weburl stays empty and isupdate stays 0.
    EXPECT_TRUE(window.launchManifest().weburl.isEmpty());
    EXPECT_EQ(window.launchManifest().isupdate, 0);
}

// Whoever answers the shell's requests on the shop's network: a manifest is believed only as the
// maker signed it and fresh (one older than a manifest accepted before: MainWindowKeptManifest).
struct ForgedManifestCase {
    const char *name;
    // Serves the manifest body (and its signature) at path; the honest manifest is served first.
    std::function<void(TestHttpServer &, const QString &path, const QByteArray &body)> serve;
    // Whether the shell should take the caption and softname from the manifest.
    bool believed;
};

class MainWindowManifestTrust : public MainWindow, public ::testing::WithParamInterface<ForgedManifestCase>
{
};

TEST_P(MainWindowManifestTrust, OnlyTheMakersCurrentManifestIsBelieved)
{
    const QByteArray body = R"({"version":"260119","softname":"演示店"})";
    const QString path = QStringLiteral("/api/index.php");
    useManifestHost(server.host());
    // The honest body goes up first; the case's serve function then replaces it or its signature.
    server.serveBody(path, body, 200, "application/json");
    GetParam().serve(server, path, body);
    TForm_main window(programFolder.path() + QLatin1Char('/'), receiptSettings);
    EXPECT_EQ(window.windowTitle(),
              GetParam().believed ? QStringLiteral("演示店") : QStringLiteral("Quorvel餐饮管理软件"));
    // A refused manifest leaves launchManifest empty, not just the caption unchanged.
    EXPECT_EQ(window.launchManifest().softname, GetParam().believed ? QStringLiteral("演示店") : QString());
}

namespace forged
{
// Taken once when the program starts, so every expiry below is measured from the same moment.
const qint64 now = QDateTime::currentSecsSinceEpoch();
const qint64 day = 24 * 60 * 60;

void signature(TestHttpServer &server, const QString &path, const QByteArray &signature)
{
    // The shell looks for the signature at the manifest path plus ".minisig".
    server.serveBody(path + QStringLiteral(".minisig"), signature, 200, "text/plain");
}

} // namespace forged

INSTANTIATE_TEST_SUITE_P(
    Attacks, MainWindowManifestTrust,
    ::testing::Values(
        ForgedManifestCase{"honest", [](TestHttpServer &, const QString &, const QByteArray &) {}, true},
        ForgedManifestCase{"one_byte_altered",
                           [](TestHttpServer &server, const QString &path, const QByteArray &body) {
                               // The signature covers the honest body, but a body with one
                               // character changed is served in its place.
                               forged::signature(
                                   server, path,
                                   release_signing::documentSignature(body, 1, forged::now + forged::day));
                               QByteArray altered = body;
                               altered.replace("演示店", "演示点");
                               server.serveBody(path, altered, 200, "application/json");
                           },
                           false},
        ForgedManifestCase{
            "signature_stripped",
            [](TestHttpServer &server, const QString &, const QByteArray &) { server.setSigning(false); },
            false},
        ForgedManifestCase{"signature_garbled",
                           [](TestHttpServer &server, const QString &path, const QByteArray &) {
                               // Text shaped like a signature file that holds no valid signature.
                               forged::signature(server, path, "untrusted comment: x\nRWQ garbage\n");
                           },
                           false},
        ForgedManifestCase{"another_key",
                           [](TestHttpServer &server, const QString &path, const QByteArray &body) {
                               // Valid in time, but made with a key other than the maker's.
                               forged::signature(
                                   server, path,
                                   release_signing::documentSignature(body, 1, forged::now + forged::day,
                                                                      release_signing::strangerKey()));
                           },
                           false},
        ForgedManifestCase{"expired",
                           [](TestHttpServer &server, const QString &path, const QByteArray &body) {
                               // Expired two days ago, so it is refused.
                               forged::signature(server, path,
                                                 release_signing::documentSignature(
                                                     body, 1, forged::now - 2 * forged::day));
                           },
                           false},
        ForgedManifestCase{"expired_within_the_clock_tolerance",
                           [](TestHttpServer &server, const QString &path, const QByteArray &body) {
                               // Expired an hour ago and still believed: the clock tolerance is at
                               // least an hour and under two days.
                               forged::signature(
                                   server, path,
                                   release_signing::documentSignature(body, 1, forged::now - 60 * 60));
                           },
                           true}),
    [](const auto &info) { return std::string(info.param.name); });

// A till whose fresh manifest is refused or does not come goes on with the last one it accepted:
// its page and caption, never its updates, and the staff told once. Only a till that never
// accepted one goes on without.
struct KeptManifestCase {
    const char *name;
    bool acceptedBefore;
    // Serves (or fails to serve) the second start's manifest.
    std::function<void(TestHttpServer &, MainWindow &)> secondStart;
};

class MainWindowKeptManifest : public MainWindow, public ::testing::WithParamInterface<KeptManifestCase>
{
};

namespace kept
{
const qint64 now = QDateTime::currentSecsSinceEpoch();
const qint64 day = 24 * 60 * 60;
const QString path = QStringLiteral("/api/index.php");
// Announces an update and a new updater: a shell that believed it would prompt and refresh.
const QByteArray accepted =
    R"({"upstr":"会员积分","isupdate":1,"isupupdate":1,"version":"260120","updateversion":"9.9.9.9",
        "subversion":"04","downupdateurl":"DOWN","helpurl":"","remourl":"","softname":"演示店",
        "weburl":"http://shop.example/app"})";
// Differs from the accepted manifest in softname and weburl, so the window shows which of the two
// it used.
const QByteArray fresh =
    R"({"upstr":"","isupdate":0,"isupupdate":0,"version":"260119","updateversion":"","subversion":"03",
        "downupdateurl":"","helpurl":"","remourl":"","softname":"新店","weburl":"http://new.example/"})";

// Serves the fresh manifest together with the given signature.
void serveFresh(TestHttpServer &server, const QByteArray &signature)
{
    server.serveBody(path, fresh, 200, "application/json");
    server.serveBody(path + QStringLiteral(".minisig"), signature, 200, "text/plain");
}
} // namespace kept

TEST_P(MainWindowKeptManifest, ShowsTheLastAcceptedPageWithoutItsUpdatesAndSaysSoOnce)
{
    ASSERT_TRUE(QDir(programFolder.path()).mkpath(QStringLiteral("cef79")));
    // Unlike the caption test, the marker file here has content.
    writeFile(programFolder.filePath(QStringLiteral("cef79/libcef.dll")), "the runtime's marker");
    // The first start accepts the signed manifest and stores it in this test's state directory;
    // that window is gone before the second start.
    if (GetParam().acceptedBefore) {
        QByteArray body = kept::accepted;
        // The download URL is pointed at this server's /update.exe, so an updater refresh would
        // show in the request count checked later.
        body.replace("DOWN", server.url(QStringLiteral("/update.exe")).toUtf8());
        serveManifest(body);
        TForm_main first(programFolder.path() + QLatin1Char('/'), receiptSettings);
        ASSERT_EQ(first.windowTitle(), QStringLiteral("演示店"));
    }
    GetParam().secondStart(server, *this);

    TForm_main window(programFolder.path() + QLatin1Char('/'), receiptSettings);
    answerMessageBoxes();
    window.show();
    // The web load timer starts when the browser start begins, so waiting for it means the show
    // sequence has reached that point.
    ASSERT_TRUE(waitUntil([&] { return window.webLoadTimer->isActive(); }, 30s)) << "the browser start";
    // A notice is expected only when there was an earlier accepted manifest to fall back to.
    const qsizetype told = GetParam().acceptedBefore ? 1 : 0;
    if (told) {
        EXPECT_TRUE(waitUntil([&] { return !boxes().isEmpty(); }, 10s)) << "no notice";
    }
    // Shown again, as from the tray: the whole show sequence runs again, the notice does not.
    window.hide();
    window.show();
    // Waits the full 3 seconds; any box beyond the expected count fails.
    EXPECT_FALSE(waitUntil([&] { return boxes().size() > told; }, 3s)) << "told once a run";
    window.close();

    // No request for the updater's signature means no updater refresh, even though the kept
    // manifest announced one.
    EXPECT_EQ(server.requestCount(QStringLiteral("/update.exe.minisig")), 0) << "no updater refresh";
    if (!GetParam().acceptedBefore) {
        EXPECT_EQ(window.windowTitle(), QStringLiteral("Quorvel餐饮管理软件"));
        EXPECT_TRUE(window.launchManifest().weburl.isEmpty());
        EXPECT_TRUE(boxes().isEmpty());
        return;
    }
    EXPECT_EQ(window.windowTitle(), QStringLiteral("演示店"));
    EXPECT_EQ(window.launchManifest().weburl, QStringLiteral("http://shop.example/app"));
    // isupdate is cleared on the kept manifest even though the accepted body had 1.
    EXPECT_EQ(window.launchManifest().isupdate, 0);
    ASSERT_EQ(boxes().size(), 1) << "no update prompt";
    EXPECT_EQ(boxes()[0].objectName, QStringLiteral("noticeBox"));
    EXPECT_EQ(boxes()[0].title, QStringLiteral("友情提示"));
    EXPECT_EQ(boxes()[0].text, QStringLiteral("软件发布信息已过期,请联系软件供应商"));
    EXPECT_EQ(boxes()[0].icon, QMessageBox::Information);
}

// In each documentSignature call, the second argument orders manifests against the accepted one,
// and the third is the expiry. The expired and another_key cases are signed as newer (now+100).
// older_than_the_accepted is signed at now-100000 and is refused even with a valid expiry.
INSTANTIATE_TEST_SUITE_P(
    Starts, MainWindowKeptManifest,
    ::testing::Values(KeptManifestCase{"expired", true,
                                       [](TestHttpServer &server, MainWindow &) {
                                           kept::serveFresh(server, release_signing::documentSignature(
                                                                        kept::fresh, kept::now + 100,
                                                                        kept::now - 2 * kept::day));
                                       }},
                      KeptManifestCase{"another_key", true,
                                       [](TestHttpServer &server, MainWindow &) {
                                           kept::serveFresh(server, release_signing::documentSignature(
                                                                        kept::fresh, kept::now + 100,
                                                                        kept::now + kept::day,
                                                                        release_signing::strangerKey()));
                                       }},
                      KeptManifestCase{"older_than_the_accepted", true,
                                       [](TestHttpServer &server, MainWindow &) {
                                           kept::serveFresh(server, release_signing::documentSignature(
                                                                        kept::fresh, kept::now - 100000,
                                                                        kept::now + kept::day));
                                       }},
                      KeptManifestCase{"server_down", true,
                                       [](TestHttpServer &, MainWindow &test) {
                                           TestHttpServer closed;
                                           // A server that is already closed makes the second
                                           // start's fetch fail.
                                           test.useManifestHost(closed.host());
                                       }},
                      KeptManifestCase{"none_accepted_before", false,
                                       [](TestHttpServer &server, MainWindow &test) {
                                           kept::serveFresh(server, release_signing::documentSignature(
                                                                        kept::fresh, kept::now + 100,
                                                                        kept::now - 2 * kept::day));
                                           // Needed here because serveManifest never ran without a
                                           // first start, so the host would not be set otherwise.
                                           test.useManifestHost(server.host());
                                       }}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(MainWindow, DelaysWaitsAtLeastItsTimeAndKeepsEventsFlowing)
{
    serveManifest(R"({"version":"260119"})");
    TForm_main window(programFolder.path() + QLatin1Char('/'), receiptSettings);
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(20);

    QElapsedTimer clock;
    clock.start();
    // Even with zero milliseconds asked, delays sleeps at least once for 10 ms. The predicate lets
    // the wait end early once the window is closing.
    delays(0, [&] { return window.closing(); });
    EXPECT_GE(clock.nsecsElapsed(), 10'000'000) << "one 10 ms sleep at least";

    clock.restart();
    delays(300, [&] { return window.closing(); });
    EXPECT_GE(clock.elapsed(), 300);
    // The 20 ms timer firing during the 300 ms wait shows that events keep being processed.
    EXPECT_GT(ticks, 0) << "timers fire while it waits";
}

// What the overlay says after a download: "完成" only for a file that arrived and was written;
// after a failure that began it keeps the last progress text, before any begin the text shown;
// and for a few seconds only.
TEST_F(MainWindow, DownloadOverlaySaysCompleteOnlyAfterASuccess)
{
    serveManifest(R"({"version":"260119"})");
    // The dropped path stops after 100000 of 300000 bytes, about a third, so its progress never
    // reaches 100%.
    const QByteArray body(300000, 'd');
    server.serveBody(QStringLiteral("/ok"), body);
    server.serveDropMidBody(QStringLiteral("/dropped"), body, 100000);
    server.serveStatus(QStringLiteral("/missing"), 404);
    // Signed for the names they are saved under, as a download into the program folder must be.
    server.signAs(QStringLiteral("/ok"), QStringLiteral("ok.bin"));
    server.signAs(QStringLiteral("/dropped"), QStringLiteral("dropped.bin"));
    // Each case below checks the overlay text and whether the target file was written.
    TForm_main window(programFolder.path() + QLatin1Char('/'), receiptSettings);
    struct Case {
        const char *path;
        const char *target;
        QString overlay;
        bool written;
    };
    // /missing fails before any progress, so the text set just before stays. The last case
    // downloads the whole file but cannot write it into a folder that does not exist, so it shows
    // 100% progress without the completion text.
    const Case cases[] = {
        {"/ok", "ok.bin", QStringLiteral("组件加载中完成"), true},
        {"/dropped", "dropped.bin", QString(), false}, // a progress text; checked below
        {"/missing", "missing.bin", QStringLiteral("组件加载"), false},
        {"/ok", "no/folder/ok.bin", QStringLiteral("组件加载中(100.00%),请耐心等待"), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        // Resets the overlay to the base text before each case, so no text carries over from the
        // previous one.
        ShowStatus(QStringLiteral("组件加载"), 3600);
        const QString target = programFolder.filePath(QString::fromLatin1(c.target));
        window.downupdate(server.url(QString::fromLatin1(c.path)), target, false);
        // Read right after downupdate returns, so the case's final text is already on the overlay.
        const QString shown = window.statusOverlay()->panel()->text();
        if (c.overlay.isEmpty()) {
            EXPECT_TRUE(shown.startsWith(QStringLiteral("组件加载中("))) << shown.toStdString();
            EXPECT_NE(shown, QStringLiteral("组件加载中(100.00%),请耐心等待"));
        } else {
            EXPECT_EQ(shown, c.overlay);
        }
        EXPECT_EQ(QFile::exists(target), c.written);
        // Nothing replaces the last text: it goes a few seconds later, never minutes over the page.
        EXPECT_TRUE(waitUntil([&] { return window.statusOverlay()->panel()->isHidden(); }, 20s));
    }
}

} // namespace

// Receipts that wait for a printer that refuses them would be lost with the shell: ending it asks
// first, Cancel keeps the shell and every receipt, OK ends it.
TEST_F(MainWindow, AsksBeforeEndingWithReceiptsWaitingAndCancelKeepsThem)
{
    // A print server of its own whose queue refuses jobs, so receipts stay waiting.
    OwnCupsd cups({.accepting = false});
    ASSERT_TRUE(cups.failure().isEmpty()) << cups.failure().toStdString();
    // Points the printing code at that server's socket for this test only.
    const ScopedEnv cupsServer("CUPS_SERVER", cups.socketPath().toUtf8());
    receiptSettings.setPrinterName(OwnCupsd::queueName());
    serveManifest(R"({"version":"260119","subversion":"03"})");
    TForm_main window(programFolder.path() + QLatin1Char('/'), receiptSettings);
    // Three receipts, which the question's text must count.
    for (int i = 0; i < 3; ++i)
        window.printQueue()->add(
            QStringLiteral(R"([[{"title":"R%1"}],[{"title":"1"},{"title":"18.00"}]])").arg(i));

    answerer.emplace(QMessageBox::Cancel);
    // Answers and records only the box named questionBox, so boxes() counts just the question.
    answerer->onlyNamed(QStringLiteral("questionBox"));

    window.close();
    ASSERT_EQ(boxes().size(), 1) << "no question before ending with receipts waiting";
    EXPECT_EQ(boxes()[0].title, QStringLiteral("友情提示"));
    EXPECT_EQ(boxes()[0].text, QStringLiteral("还有3张小票等待打印,退出后将不再打印,确定退出吗?"));
    EXPECT_FALSE(window.formClosed()) << "Cancel must keep the shell";
    // Cancel must leave the queue intact, not just keep the window open.
    EXPECT_EQ(window.printQueue()->unprinted(), 3) << "Cancel must keep every receipt";

    answerer->setButton(QMessageBox::Ok);
    // The second close asks again, which is why two boxes are expected; this time OK ends the
    // shell.
    window.close();
    EXPECT_EQ(boxes().size(), 2);
    EXPECT_TRUE(window.formClosed()) << "OK ends the shell";
}
