#include "menu_test_support.h"

#include "pavlune/window/main_window.h"
#include "pavlune/window/tray_controller.h"

#include <QApplication>
#include <QMenu>
#include <QProcess>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <gtest/gtest.h>

namespace
{

// A real notification area on the test's X server: trayer, a panel that docks icons by the
// freedesktop system tray protocol. Clicks reach the icon through the X server (xdotool).
class TrayHost : public ::testing::Test
{
protected:
    void SetUp() override
    {
        startTrayer();
        ASSERT_TRUE(waitUntil([] { return QSystemTrayIcon::isSystemTrayAvailable(); }))
            << "the tray host trayer did not provide a notification area";
        ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            << "xdotool is needed to click the tray icon";
        TForm_main &window =
            shell.createWindow(R"({"version":"260119","subversion":"03","softname":"别的标题"})");
        tray = TrayController::install(&window, window.trayMenu);
        window.show();
        // The X server maps the window before a test minimises it, as a user's window would be.
        settle(300);
    }

    void TearDown() override { stopTrayer(); }

    void startTrayer()
    {
        trayer = std::make_unique<QProcess>();
        trayer->setProgram(QStringLiteral("trayer"));
        trayer->setArguments({QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                              QStringLiteral("right"), QStringLiteral("--widthtype"),
                              QStringLiteral("request"), QStringLiteral("--height"), QStringLiteral("32")});
        trayer->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        trayer->start();
        ASSERT_TRUE(trayer->waitForStarted(30000))
            << "the tray host trayer could not be started: " << trayer->errorString().toStdString();
    }

    void stopTrayer()
    {
        if (!trayer)
            return;
        trayer->terminate();
        if (!trayer->waitForFinished(30000))
            trayer->kill();
        trayer->waitForFinished(30000);
        trayer.reset();
    }

    // The icon's own X window, as the tray embeds it.
    static QWidget *iconWindow()
    {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (qstrcmp(widget->metaObject()->className(), "QSystemTrayIconSys") == 0 && widget->isVisible())
                return widget;
        }
        return nullptr;
    }

    // Presses a mouse button on the icon through the X server.
    static bool clickIcon(int button)
    {
        QWidget *icon = iconWindow();
        if (!icon)
            return false;
        return QProcess::execute(QStringLiteral("xdotool"),
                                 {QStringLiteral("mousemove"), QStringLiteral("--window"),
                                  QString::number(icon->winId()), QStringLiteral("4"), QStringLiteral("4"),
                                  QStringLiteral("click"), QString::number(button)}) == 0;
    }

    void minimise()
    {
        shell.window().setWindowState(shell.window().windowState() | Qt::WindowMinimized);
        ASSERT_TRUE(waitUntil([this] { return tray->hiddenToTray() && !shell.window().isVisible(); }));
        ASSERT_TRUE(waitUntil([] { return iconWindow() != nullptr; })) << "the icon was not docked";
        // The window system's own reports of the minimise come after the icon; a click before
        // them would meet a window still being hidden.
        settle(500);
    }

    // Clicks until the window is back: the dock may take a moment to map the icon.
    bool restoreByClick()
    {
        return waitUntil([this] {
            if (shell.window().isVisible())
                return true;
            clickIcon(1);
            settle(300); // the click's answer comes through the X server
            return shell.window().isVisible();
        });
    }

    ShellFixture shell;
    TrayController *tray = nullptr;
    std::unique_ptr<QProcess> trayer;
};

TEST_F(TrayHost, ClicksOnTheIconOpenTheMenuOrRestore)
{
    minimise();
    ASSERT_TRUE(waitUntil([this] {
        clickIcon(3);
        settle(300); // the click's answer comes through the X server
        return shell.window().trayMenu->isVisible();
    })) << "right button did not open the tray menu";
    EXPECT_FALSE(shell.window().isVisible());
    shell.window().trayMenu->hide();

    ASSERT_TRUE(restoreByClick()) << "left button did not restore the window";
    settle(500); // a late minimise report must not hide it again
    EXPECT_TRUE(shell.window().isVisible()) << "the window was hidden again";
    EXPECT_FALSE(tray->hiddenToTray());
    EXPECT_FALSE(tray->icon()->isVisible());
}

TEST_F(TrayHost, IconComesBackWhenTheTrayIsRestarted)
{
    minimise();
    stopTrayer();
    // The icon must see the tray gone (the selection owner's window destroyed) before a new
    // tray comes, or the test would not restart anything.
    settle(1000);
    startTrayer();
    ASSERT_TRUE(waitUntil([] { return QSystemTrayIcon::isSystemTrayAvailable(); }));
    ASSERT_TRUE(restoreByClick()) << "the icon was not docked in the restarted tray";
}

} // namespace
