// The shell's boxes as a cashier on a Chinese system sees them: Qt's standard buttons in the
// system's language, and every box wide enough for its caption. This program runs under
// LANG=zh_CN.UTF-8 with the programs' own application object, so it has a main of its own.
#include "layers/ui/application.h"
#include "pavlune/window/message_boxes.h"

#include <QAbstractButton>
#include <QFontMetrics>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

namespace
{

struct ShownBox {
    QString title;
    QStringList buttons;
    int width = 0;
    int textWidth = 0;
};

// Runs action, which shows one modal box, and reads that box once it is on the screen; the box
// is then answered with its first button.
ShownBox whileShown(const std::function<void()> &action)
{
    ShownBox shown;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        poll.stop();
        shown.title = box->windowTitle();
        for (QAbstractButton *button : box->buttons())
            shown.buttons << button->text();
        shown.width = box->width();
        shown.textWidth = box->fontMetrics().horizontalAdvance(box->text());
        box->buttons().first()->click();
    });
    poll.start();
    action();
    return shown;
}

// What a title bar needs, measured independently of the programs' own rule: the caption in bold
// and at least five square buttons of a line's height (icon, minimise, maximise, close, margins).
int captionNeeds(const QString &caption)
{
    QFont bold = QApplication::font();
    bold.setBold(true);
    const QFontMetrics metrics(bold);
    return metrics.horizontalAdvance(caption) + 5 * metrics.height();
}

} // namespace

TEST(SystemDialogs, StandardButtonsSpeakTheSystemsLanguage)
{
    bool answer = false;
    const ShownBox question =
        whileShown([&] { answer = message_boxes::askQuestion(nullptr, QStringLiteral("确定退出吗?")); });
    EXPECT_EQ(question.title, QStringLiteral("友情提示"));
    EXPECT_TRUE(question.buttons.contains(QStringLiteral("确定")))
        << question.buttons.join(u'|').toStdString();
    EXPECT_TRUE(question.buttons.contains(QStringLiteral("取消")))
        << question.buttons.join(u'|').toStdString();

    const ShownBox notice =
        whileShown([] { message_boxes::showNotice(nullptr, QStringLiteral("保存成功")); });
    EXPECT_EQ(notice.buttons, QStringList{QStringLiteral("确定")});
}

TEST(SystemDialogs, EveryBoxIsWideEnoughForItsCaption)
{
    struct Case {
        QString caption;
        QString text;
    };
    const QList<Case> cases = {
        {QStringLiteral("友情提示"), QStringLiteral("保存成功")},
        {QStringLiteral("在线升级提示"), QStringLiteral("有新版本")},
        {QStringLiteral("Pavlune"), QStringLiteral("x")},
        {QStringLiteral("A caption much longer than the text of its box, as a page's alert may have"),
         QStringLiteral("ok")},
        {QStringLiteral("友情提示"),
         QStringLiteral("打印机“Receipt-PDF”拒绝了打印任务,请检查打印机后重新打印小票。")},
    };
    for (const Case &c : cases) {
        const ShownBox box = whileShown([&] { QMessageBox::information(nullptr, c.caption, c.text); });
        EXPECT_GE(box.width, captionNeeds(c.caption)) << c.caption.toStdString();
        EXPECT_GE(box.width, box.textWidth) << "a long text keeps its own width: " << c.text.toStdString();
    }
}

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();
    qunsetenv("LC_ALL");
    qunsetenv("LC_MESSAGES");
    qputenv("LANG", "zh_CN.UTF-8");
    QTemporaryDir state;
    qputenv("QUORVEL_STATE_DIR", state.path().toUtf8());
    Application app(argc, argv);
    return RUN_ALL_TESTS();
}
