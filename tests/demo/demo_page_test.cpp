// The demo point-of-sale page as a cashier uses it: its dish cards stay where they are while the
// order beside them grows, so the next click lands on the dish under the pointer.
#include "support/wait_until.h"

#include <QEventLoop>
#include <QTimer>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace
{

QVariant evaluate(QWebEnginePage &page, const QString &script)
{
    QVariant result;
    bool done = false;
    page.runJavaScript(script, [&](const QVariant &value) {
        result = value;
        done = true;
    });
    waitUntil([&] { return done; }, 30s);
    return result;
}

const QString cardBoxes =
    QStringLiteral("JSON.stringify([...document.querySelectorAll('.dish')].map(function (card) {"
                   "  var r = card.getBoundingClientRect(); return [r.x, r.y, r.width, r.height]; }))");

} // namespace

TEST(DemoPage, DishCardsStayStillWhileTheOrderGrows)
{
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QWebEngineView view;
    view.resize(1024, 640);
    view.show();
    bool loaded = false;
    QObject::connect(view.page(), &QWebEnginePage::loadFinished, [&](bool ok) { loaded = ok; });
    view.load(QUrl::fromLocalFile(QStringLiteral(TEST_SOURCE_DIR "/demo/docs/web/index.html")));
    ASSERT_TRUE(waitUntil([&] { return loaded; }, 60s)) << "the demo page did not load";

    const QString before = evaluate(*view.page(), cardBoxes).toString();
    ASSERT_TRUE(before.startsWith(QStringLiteral("[["))) << before.toStdString();
    // Twelve different dishes' worth of lines: every card clicked twice.
    evaluate(*view.page(), QStringLiteral("document.querySelectorAll('.dish').forEach(function (card) {"
                                          "  card.click(); card.click(); }); true"));
    const QString lines =
        evaluate(*view.page(), QStringLiteral("document.querySelectorAll('#lines tr').length")).toString();
    EXPECT_EQ(lines, QStringLiteral("6"));
    EXPECT_EQ(evaluate(*view.page(), cardBoxes).toString(), before);
}
