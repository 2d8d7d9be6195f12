/*
 * Tests TrayController's minimise-to-tray rules under an X server with no notification area, by
 * giving it an availability check that reads the fixture's trayAvailable flag. Each test builds a
 * window through ShellFixture, installs the controller on it and its tray menu, shows it, and
 * waits for the caption loadingShown looks for, which marks a finished show sequence. Tests then
 * minimise through setWindowState and bring the window back by a menu action, an icon activation
 * or RestoreWindow, and expectShownAgain checks that the icon is gone and the show sequence ran
 * again.
 */
#include "menu_test_support.h"

#include "pavlune/window/main_window.h"
#include "pavlune/window/status_overlay.h"
#include "pavlune/window/tray_controller.h"

#include <QAction>
#include <QCursor>
#include <QLabel>
#include <QMenu>
#include <gtest/gtest.h>

namespace
{

// The tray controller with the system's answer about the notification area replaced, so that
// both answers can be given under an X server that has no tray.
class TrayLogic : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TForm_main &window =
            shell.createWindow(R"({"version":"260119","subversion":"03","softname":"别的标题"})");
        tray = TrayController::install(&window, window.trayMenu);
        // The lambda reads the flag at each call, so a test that clears trayAvailable after SetUp
        // changes the answer its next minimise gets.
        tray->setTrayAvailability([this] { return trayAvailable; });
        window.show();
        // A fatal failure in SetUp skips the test body, so no test runs on a window whose show
        // sequence never finished.
        ASSERT_TRUE(waitUntil([this] { return loadingShown(); })) << "the show sequence did not run";
    }

    bool loadingShown()
    {
        QLabel *panel = window().statusOverlay()->panel();
        return panel && panel->isVisibleTo(panel->parentWidget()) &&
               panel->text() == QStringLiteral("程序正在加载中");
    }

    TForm_main &window() { return shell.window(); }

    void minimise()
    {
        window().setWindowState(window().windowState() | Qt::WindowMinimized);
        settle(200); // the window system reports the minimise back through the event loop
    }

    void expectShownAgain()
    {
        EXPECT_FALSE(tray->hiddenToTray());
        EXPECT_FALSE(tray->icon()->isVisible());
        EXPECT_TRUE(window().isVisible());
        EXPECT_FALSE(window().windowState() & Qt::WindowMinimized);
        // A test that replaced the caption before restoring sees this caption again only if the
        // show sequence ran again.
        EXPECT_TRUE(waitUntil([this] { return loadingShown(); })) << "the show sequence did not run again";
        settle(300); // a late minimise report must not hide it again
        EXPECT_TRUE(window().isVisible()) << "the window was hidden again";
        EXPECT_FALSE(window().windowState() & Qt::WindowMinimized);
        EXPECT_TRUE(window().windowState() & Qt::WindowMaximized);
    }

    ShellFixture shell;
    TrayController *tray = nullptr;
    bool trayAvailable = true;
};

TEST_F(TrayLogic, MinimiseHidesTheWindowBehindTheIconWithTheFixedTip)
{
    EXPECT_EQ(window().windowTitle(), QStringLiteral("别的标题"));
    minimise();
    EXPECT_TRUE(tray->hiddenToTray());
    EXPECT_FALSE(window().isVisible());
    EXPECT_TRUE(tray->icon()->isVisible());
    EXPECT_EQ(tray->icon()->toolTip().toUtf8(), QStringLiteral("Quorvel餐饮管理软件").toUtf8());
    EXPECT_FALSE(tray->icon()->icon().isNull());
}

TEST_F(TrayLogic, WithoutANotificationAreaMinimiseStaysAnOrdinaryMinimise)
{
    // This is set before minimising because the controller's answer at the time of the minimise
    // decides whether the window is hidden or stays an ordinary minimised window.
    trayAvailable = false;
    minimise();
    EXPECT_FALSE(tray->hiddenToTray());
    EXPECT_TRUE(window().isVisible());
    EXPECT_TRUE(window().windowState() & Qt::WindowMinimized);
    EXPECT_FALSE(tray->icon()->isVisible());
}

TEST_F(TrayLogic, MainScreenItemRestoresAndRunsTheShowSequenceAgain)
{
    minimise();
    ASSERT_TRUE(tray->hiddenToTray());
    // With a different caption in place, expectShownAgain can find the loading caption only if
    // restoring ran the show sequence again.
    window().statusOverlay()->setCaption(QStringLiteral("another notice"));
    window().trayMenu->findChild<QAction *>(QStringLiteral("N7"))->trigger();
    expectShownAgain();
}

TEST_F(TrayLogic, IconClicksRestoreOrOpenTheTrayMenu)
{
    minimise();
    // The signal is emitted directly because this X server has no tray to click; Context opens the
    // tray menu at the cursor and leaves the window hidden.
    Q_EMIT tray->icon()->activated(QSystemTrayIcon::Context);
    ASSERT_TRUE(waitUntil([this] { return window().trayMenu->isVisible(); }));
    EXPECT_EQ(window().trayMenu->pos(), QCursor::pos());
    EXPECT_FALSE(window().isVisible());
    window().trayMenu->hide();

    Q_EMIT tray->icon()->activated(QSystemTrayIcon::Trigger);
    expectShownAgain();
}

TEST_F(TrayLogic, MinimiseAgainAfterRestoreHidesAgain)
{
    minimise();
    // Restoring through the method and then minimising again checks that the controller still
    // catches a second minimise.
    tray->RestoreWindow();
    expectShownAgain();
    minimise();
    EXPECT_TRUE(tray->hiddenToTray());
    EXPECT_FALSE(window().isVisible());
}

} // namespace
