#include "menu_test_support.h"

#include "pavlune/window/main_window.h"
#include "pavlune/window/tray_controller.h"

#include <QAction>
#include <QEventLoop>
#include <QMenu>
#include <QTimer>
#include <gtest/gtest.h>

namespace
{

// Ending the message loop is final for the whole test program, so this stands alone.
TEST(TrayExit, RestoresThenEndsTheMessageLoopWithoutClosingTheWindow)
{
    ShellFixture shell;
    TForm_main &window = shell.createWindow(R"({"version":"260119","subversion":"03"})");
    TrayController *tray = TrayController::install(&window, window.trayMenu);
    tray->setTrayAvailability([] { return true; });
    window.show();
    // The X server maps the window before it is minimised, as a user's window would be.
    settle(300);
    window.setWindowState(window.windowState() | Qt::WindowMinimized);
    ASSERT_TRUE(waitUntil([&] { return tray->hiddenToTray(); }));
    // The window system's own reports of the minimise arrive before anyone can choose an item.
    settle(300);

    QEventLoop messageLoop;
    QTimer::singleShot(0, &window,
                       [&] { window.trayMenu->findChild<QAction *>(QStringLiteral("N8"))->trigger(); });
    bool loopEnded = false;
    QTimer::singleShot(60000, &messageLoop, [&] { messageLoop.exit(1); });
    loopEnded = messageLoop.exec() == 0;

    EXPECT_TRUE(loopEnded) << "the message loop did not end";
    EXPECT_FALSE(window.formClosed()) << "the close handler ran";
    EXPECT_TRUE(window.closing()) << "what the window waited on must stop with the loop";
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(tray->icon()->isVisible());
    EXPECT_FALSE(tray->hiddenToTray());
}

} // namespace
