// The status overlay: its geometry rule as a table, and the panel on a real window, its look and
// lifetime as a user sees them.
#include "pavlune/window/status_overlay.h"
#include "pavlune/window/text_width.h"
#include "support/shell_process.h"

#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QTimer>
#include <gtest/gtest.h>
#include <optional>

using namespace std::chrono_literals;

namespace
{

struct OverlayCase {
    int textWidth;
    int outerWidth;
    int outerHeight;
    ::StatusOverlay::Geometry expected;
};

class OverlayGeometry : public ::testing::TestWithParam<OverlayCase>
{
};

TEST_P(OverlayGeometry, IsCentredWithTheMinimumRule)
{
    const OverlayCase &c = GetParam();
    const ::StatusOverlay::Geometry g =
        ::StatusOverlay::geometryFor(c.textWidth, c.outerWidth, c.outerHeight);
    EXPECT_EQ(g.width, c.expected.width);
    EXPECT_EQ(g.height, 40);
    EXPECT_EQ(g.left, c.expected.left);
    EXPECT_EQ(g.top, c.expected.top);
}

// Below a 200-pixel sum the overlay is 400 wide (not 200); at exactly 160 it is 200.
INSTANTIATE_TEST_SUITE_P(Cases, OverlayGeometry,
                         ::testing::Values(OverlayCase{100, 1123, 671, {362, 316, 400, 40}},
                                           OverlayCase{159, 1123, 671, {362, 316, 400, 40}},
                                           OverlayCase{160, 1123, 671, {462, 316, 200, 40}},
                                           OverlayCase{161, 1123, 671, {461, 316, 201, 40}},
                                           OverlayCase{600, 500, 300, {-70, 130, 640, 40}}));

TEST(OverlayTicks, BelowOneCountAsTwo)
{
    EXPECT_EQ(::StatusOverlay::effectiveTicks(0), 2);
    EXPECT_EQ(::StatusOverlay::effectiveTicks(-5), 2);
    EXPECT_EQ(::StatusOverlay::effectiveTicks(1), 1);
    EXPECT_EQ(::StatusOverlay::effectiveTicks(3600), 3600);
}

class StatusOverlay : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window.resize(1107, 608);
        window.setCentralWidget(new QWidget(&window));
        timer.setInterval(300);
        overlay.emplace(&window, window.centralWidget(), &timer);
        window.show();
        ASSERT_TRUE(waitUntil([&] { return window.isVisible(); }, 10s));
    }

    QMainWindow window;
    QTimer timer;
    std::optional<::StatusOverlay> overlay;
};

TEST_F(StatusOverlay, ShowsCentredDarkGreenPanelAndHidesWhenItsTicksRunOut)
{
    ShowStatus(QStringLiteral("程序正在加载中"), 2);
    QLabel *panel = overlay->panel();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->text(), QStringLiteral("程序正在加载中"));
    const ::StatusOverlay::Geometry expected =
        ::StatusOverlay::geometryFor(TextWidth(QStringLiteral("程序正在加载中")),
                                     window.frameGeometry().width(), window.frameGeometry().height());
    EXPECT_EQ(panel->geometry(), QRect(expected.left, expected.top, expected.width, 40));
    EXPECT_EQ(panel->width(), 400) << "a short text gets the 400-pixel panel";

    const QImage image = window.grab().toImage();
    const QPoint inside = panel->mapTo(&window, QPoint(3, 3));
    EXPECT_EQ(QColor(image.pixel(inside)), QColor(18, 62, 26));

    EXPECT_TRUE(waitUntil([&] { return !panel->isVisible(); }, 20s));
    EXPECT_FALSE(timer.isActive());
}

TEST_F(StatusOverlay, AReplacedMessageResetsTextGeometryAndCount)
{
    ShowStatus(QStringLiteral("组件加载"), 0);
    QLabel *panel = overlay->panel();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(overlay->remainingTicks(), 2) << "0 ticks count as 2";
    const QString longText =
        QStringLiteral("操作完成，3秒后自动重启软件——这是一段很长的说明文字，用来让面板比四百像素更宽");
    ShowStatus(longText, 3600);
    EXPECT_EQ(panel->text(), longText);
    EXPECT_EQ(panel->width(), TextWidth(longText) + 40);
    EXPECT_EQ(overlay->remainingTicks(), 3600);
    // A caption change in between (download progress) neither resizes nor restarts the count.
    overlay->setCaption(QStringLiteral("组件加载中(24.68%),请耐心等待"));
    EXPECT_EQ(panel->width(), TextWidth(longText) + 40);
    EXPECT_FALSE(waitUntil([&] { return !panel->isVisible(); }, 2s)) << "3600 ticks keep it up";
    EXPECT_LE(overlay->remainingTicks(), 3600);
}

// A notice meant to stay until the next one (3600 ticks) whose flow ended without a next one:
// its last text stays a few seconds, then the page is free again.
TEST_F(StatusOverlay, ASettledNoticeGoesAFewSecondsAfterItsLastText)
{
    ShowStatus(QStringLiteral("升级程序加载"), 3600);
    QLabel *panel = overlay->panel();
    ASSERT_NE(panel, nullptr);
    overlay->setCaption(QStringLiteral("组件加载中完成"));
    overlay->settle();
    EXPECT_EQ(overlay->remainingTicks(), ::StatusOverlay::settleTicks);
    EXPECT_TRUE(panel->isVisible()) << "the last text is still shown";
    EXPECT_TRUE(waitUntil([&] { return !panel->isVisible(); }, 20s)) << "the notice stayed over the page";
    EXPECT_EQ(panel->text(), QStringLiteral("组件加载中完成"));
    EXPECT_FALSE(timer.isActive());

    // A short notice keeps its own count, and a message after the settling has its own.
    ShowStatus(QStringLiteral("程序正在加载中"), 2);
    overlay->settle();
    EXPECT_EQ(overlay->remainingTicks(), 2);
    ShowStatus(QStringLiteral("组件加载"), 3600);
    EXPECT_EQ(overlay->remainingTicks(), 3600);
}

} // namespace

namespace
{

TEST_F(StatusOverlay, FollowsTheWindowToTheCentreOfItsNewSize)
{
    // The window manager's answer to a maximise arrives after the overlay was placed.
    const QString text = QStringLiteral("程序正在加载中");
    ShowStatus(text, 3600);
    QLabel *panel = overlay->panel();
    ASSERT_NE(panel, nullptr);
    for (const QSize &size : {QSize(1280, 760), QSize(900, 500)}) {
        window.resize(size);
        ASSERT_TRUE(waitUntil([&] { return window.size() == size; }, 10s));
        overlay->recentre();
        const ::StatusOverlay::Geometry expected = ::StatusOverlay::geometryFor(
            TextWidth(text), window.frameGeometry().width(), window.frameGeometry().height());
        EXPECT_EQ(panel->geometry(), QRect(expected.left, expected.top, expected.width, 40)) << size.width();
        EXPECT_EQ(panel->text(), text);
    }
    EXPECT_GT(overlay->remainingTicks(), 3000) << "the count stays";
}

} // namespace
