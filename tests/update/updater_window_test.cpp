/*
 * Checks the update window that the fixture builds. It pins the window's pixel geometry, texts,
 * colours and object names, then drives its behaviour: list rows painted from served records, the
 * timed message panel, and the link that starts the shell program. Each fixture test serves a file
 * list before calling makeForm. A test shows the form first wherever drawing or mapping to the
 * screen matters. Rendering checks grab the window or the list viewport into images and compare
 * single pixels, or whole cells, against images painted with the view's own font and palette.
 */
#include "updater_fixture.h"

#include "layers/os/file_version.h"
#include "layers/ui/flat_button.h"
#include "update/link_label.h"
#include "update/update_list_view.h"

#include <QApplication>
#include <QGroupBox>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QTimer>

namespace
{

QColor pixel(const QImage &image, int x, int y)
{
    // Reads one pixel; callers pass coordinates already mapped into the grabbed image's space.
    return image.pixelColor(x, y);
}

TEST(UpdaterProgram, CarriesItsFileVersion)
{
    // The version resource built into the shipped updater is read back as a four-part dotted
    // string; the Win32 layer test checks the same value through the system's own reader.
    EXPECT_EQ(FileVersionText(QStringLiteral(TEST_DIST_DIR "/update.exe")), QStringLiteral("1.0.0.5"));
}

TEST_F(UpdaterFixture, ControlsSitWhereTheWindowPlacesThem)
{
    // An empty list is enough here, and the total-size label checked below expects nothing served.
    serveList({});
    const auto form = makeForm();
    form->show();
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Quorvel餐饮管理软件在线升级程序"));
    // This client size is what the placements below are laid out in, and what the message panel is
    // centred on.
    EXPECT_EQ(form->size(), QSize(535, 352));
    EXPECT_FALSE(form->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(form->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_EQ(form->font().pixelSize(), 11);

    // One expected control: its parent, its geometry in that parent's coordinates, and its text; a
    // null or empty text skips the text check.
    struct Placement {
        QWidget *widget;
        QWidget *parent;
        QRect geometry;
        const char *text;
    };
    // Children of the group box are placed relative to the box, so the list sits at (6,16) inside
    // a box that is itself at (128,8) in the window.
    const Placement placements[] = {
        {form->globeImage, form.get(), QRect(8, 9, 114, 278), ""},
        {form->fileListBox, form.get(), QRect(128, 8, 399, 279), "需要升级的文件列表"},
        {form->fileListView, form->fileListBox, QRect(6, 16, 389, 223), nullptr},
        {form->st_allsize, form->fileListBox, QRect(242, 221, 149, 17), "文件共：0 KB"},
        {form->currentFileBar, form->fileListBox, QRect(6, 241, 389, 16), nullptr},
        {form->wholeRunBar, form->fileListBox, QRect(5, 259, 389, 16), nullptr},
        {form->upgradeButton, form.get(), QRect(425, 292, 103, 31), "一键升级"},
        {form->receivedCaption, form.get(), QRect(7, 300, 41, 17), "已下载"},
        {form->receivedValue, form.get(), QRect(47, 300, 58, 17), "00.00M"},
        {form->remainingCaption, form.get(), QRect(111, 300, 51, 17), "预计还需"},
        {form->remainingValue, form.get(), QRect(164, 300, 69, 17), "00.00 秒"},
        {form->elapsedCaption, form.get(), QRect(239, 300, 50, 17), "总共用时"},
        {form->elapsedValue, form.get(), QRect(290, 300, 71, 17), "0 秒"},
        {form->static_url, form.get(), QRect(8, 327, 519, 17), nullptr},
    };
    for (const Placement &p : placements) {
        SCOPED_TRACE(p.widget->metaObject()->className());
        EXPECT_EQ(p.widget->parentWidget(), p.parent);
        EXPECT_EQ(p.widget->geometry(), p.geometry);
        if (p.text && *p.text) {
            // The text is read from a label, else a group box title, else a push button; any other
            // widget given a non-empty expected text would fail the last cast, so text entries
            // must be one of these three kinds.
            const QString text = qobject_cast<QLabel *>(p.widget) ? qobject_cast<QLabel *>(p.widget)->text()
                                 : qobject_cast<QGroupBox *>(p.widget)
                                     ? qobject_cast<QGroupBox *>(p.widget)->title()
                                     : qobject_cast<QPushButton *>(p.widget)->text();
            EXPECT_EQ(text, QString::fromUtf8(p.text));
        }
    }
    EXPECT_EQ(form->openShellLink->text(), QStringLiteral("打开软件"));
    // Only the link's position is pinned, not its size.
    EXPECT_EQ(form->openShellLink->pos(), QPoint(367, 300));
    EXPECT_EQ(form->openShellLink->palette().color(QPalette::WindowText), QColor(160, 160, 164));
    EXPECT_EQ(form->openShellLink->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(form->upgradeButton->colour(), QColor(30, 159, 255));
    EXPECT_EQ(form->upgradeButton->cursor().shape(), Qt::PointingHandCursor);
    // The panel starts hidden at its idle geometry; laymsg later resizes and shows it, and the
    // one-second timer stays off until then.
    EXPECT_TRUE(form->messagePanel->isHidden());
    EXPECT_EQ(form->messagePanel->geometry(), QRect(342, 56, 185, 40));
    EXPECT_EQ(form->Timermsg->interval(), 1000);
    EXPECT_FALSE(form->Timermsg->isActive());

    const QStringList headers = {"序号", "文件名", "大小", "更新时间"};
    const int widths[] = {50, 100, 80, 155};
    for (int column = 0; column < 4; ++column) {
        EXPECT_EQ(form->fileListView->headerItem()->text(column), headers.at(column));
        // The last width, 155, is what window_layout::lastColumnWidth gives for the list's 389
        // pixels with 50+100+80 = 230 used by the first three columns.
        EXPECT_EQ(form->fileListView->columnWidth(column), widths[column]);
    }

    // the static text lies over the list's lower right corner
    const QImage window = form->grab().toImage();
    // The label spans y 221 to 237 in the box and the list ends at y 238, so (2,8) inside the
    // label falls in both rectangles; white is expected there.
    const QPoint corner = form->st_allsize->mapTo(form.get(), QPoint(2, 8));
    EXPECT_EQ(pixel(window, corner.x(), corner.y()), QColor(Qt::white));
}

// The designer's names stay reachable: each control carries its original name as its object
// name, whatever the member is called.
TEST_F(UpdaterFixture, ControlsKeepTheirDesignerNames)
{
    serveList({});
    const auto form = makeForm();
    // Each pair maps an object name to the member expected to carry it; findChild searches the
    // whole tree, so labels nested inside the bars are found too.
    const std::pair<const char *, QObject *> controls[] = {
        {"Image1", form->globeImage},           {"GroupBox1", form->fileListBox},
        {"ListView1", form->fileListView},      {"st_allsize", form->st_allsize},
        {"ProgressBar1", form->currentFileBar}, {"ProgressBar2", form->wholeRunBar},
        {"Label1", form->currentPercentLight},  {"Label2", form->wholePercentLight},
        {"Label3", form->currentPercentDark},   {"Label4", form->wholePercentDark},
        {"Label5", form->wholeCaptionLight},    {"Label6", form->wholeCaptionDark},
        {"Label7", form->currentCaptionLight},  {"Label8", form->currentCaptionDark},
        {"CnButton1", form->upgradeButton},     {"Static_status1", form->receivedCaption},
        {"st_st1_va", form->receivedValue},     {"Static_status2", form->remainingCaption},
        {"st_st2_va", form->remainingValue},    {"Static_status3", form->elapsedCaption},
        {"st_st3_va", form->elapsedValue},      {"StaticText1", form->openShellLink},
        {"static_url", form->static_url},       {"mypan", form->messagePanel},
        {"Timermsg", form->Timermsg},
    };
    for (const auto &[name, control] : controls)
        EXPECT_EQ(form->findChild<QObject *>(QLatin1String(name)), control) << name;
    // The window itself carries an object name as well.
    EXPECT_EQ(form->objectName(), QStringLiteral("Form1"));
}

TEST_F(UpdaterFixture, LabelPairsSitOnTheBars)
{
    serveList({});
    const auto form = makeForm();
    // Each bar gets two copies of each label, one light and one dark, in exactly these colours.
    const QColor light(143, 255, 117), dark(13, 69, 0);
    struct Pair {
        QLabel *first;
        QLabel *second;
        QProgressBar *bar;
        bool caption;
    };
    // Captions sit at the bar's left and percentages at its centre; the flag picks which position
    // rule is checked.
    const Pair pairs[] = {{form->currentCaptionLight, form->currentCaptionDark, form->currentFileBar, true},
                          {form->wholeCaptionLight, form->wholeCaptionDark, form->wholeRunBar, true},
                          {form->currentPercentLight, form->currentPercentDark, form->currentFileBar, false},
                          {form->wholePercentLight, form->wholePercentDark, form->wholeRunBar, false}};
    for (const Pair &p : pairs) {
        SCOPED_TRACE(p.first->text().toStdString());
        EXPECT_EQ(p.first->parentWidget(), p.bar);
        EXPECT_EQ(p.second->parentWidget(), p.bar);
        EXPECT_EQ(p.first->palette().color(QPalette::WindowText), light);
        EXPECT_EQ(p.second->palette().color(QPalette::WindowText), dark);
        // Labels take their size hint, so the positions below follow the font's metrics rather
        // than fixed numbers.
        EXPECT_EQ(p.first->size(), p.first->sizeHint());
        // Integer division truncates toward zero: a 17-pixel label on a 16-pixel bar gives
        // (16-17)/2 = 0, the rule window_layout::centredOn pins.
        const int top = (p.bar->height() - p.first->height()) / 2;
        if (p.caption) {
            EXPECT_EQ(p.first->pos(), QPoint(2, top));
            // The dark caption is one pixel right of and below the light one; the dark percentage
            // is one pixel left of and above it.
            EXPECT_EQ(p.second->pos(), QPoint(3, top + 1));
        } else {
            EXPECT_EQ(p.first->pos(), QPoint((p.bar->width() - p.first->width()) / 2, top));
            EXPECT_EQ(p.second->pos(), p.first->pos() - QPoint(1, 1));
            // Only the percentage labels get a fixed 10-point font and start at 0%.
            EXPECT_EQ(p.first->font().pointSize(), 10);
            EXPECT_EQ(p.first->text(), QStringLiteral("0%"));
        }
        // the dark copy is drawn over the light one
        const QObjectList children = p.bar->children();
        // Later children paint over earlier ones, so the child order decides which copy shows on
        // top.
        EXPECT_LT(children.indexOf(p.first), children.indexOf(p.second));
    }
    EXPECT_EQ(form->wholeCaptionLight->text(), QStringLiteral("总进度"));
    EXPECT_EQ(form->currentCaptionLight->text(), QStringLiteral("当前进度"));
}

TEST_F(UpdaterFixture, RowsArePaintedFromTheirRecords)
{
    // Blanks at both ends, and a name far wider than the 100-pixel name column, exercise trimming
    // and eliding together.
    const QString longName = QStringLiteral("   a-very-long-file-name-that-cannot-fit-in-its-column.dll  ");
    serveList({entry(QStringLiteral("a.bin"), longName, QStringLiteral("1536")),
               entry(QStringLiteral("b.bin"), QStringLiteral("short.bin"), QStringLiteral("2"))});
    const auto form = makeForm();
    form->show();
    UpdateListView *view = form->fileListView;
    // Making row 0 current gives it the highlight colour checked below; the wait lets the shown
    // view lay out both rows first.
    view->setCurrentItem(view->topLevelItem(0));
    ASSERT_TRUE(waitUntil([view] { return view->visualRect(view->model()->index(1, 0)).isValid(); }));

    const QRect row0 = view->visualRect(view->model()->index(0, 0));
    const QRect row1 = view->visualRect(view->model()->index(1, 0));
    // Rows are a fixed 24 pixels tall, stacked with no gap.
    EXPECT_EQ(row0.height(), 24);
    EXPECT_EQ(row1.top(), row0.top() + 24);

    const QImage image = view->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // Column 3 is 155 pixels wide, so 150 pixels in stays inside the column yet clear of its text.
    const int blankX = view->header()->sectionViewportPosition(3) + 150; // past the uptime text
    // The current row's background, a plain row's background, and the light grey separator on each
    // row's last pixel line; x = 1 shows that the separator also reaches the row's left edge.
    EXPECT_EQ(pixel(image, blankX, row0.top() + 3), QColor(255, 241, 197));
    EXPECT_EQ(pixel(image, blankX, row1.top() + 3), QColor(Qt::white));
    EXPECT_EQ(pixel(image, blankX, row0.bottom()), QColor(242, 242, 242));
    EXPECT_EQ(pixel(image, 1, row1.bottom()), QColor(242, 242, 242));

    // the file name cell: trimmed, cut with an ellipsis, nothing drawn past the cell
    const QRect cell(view->header()->sectionViewportPosition(1), row1.top(), 100, 24);
    // The cell rectangle is exactly one 100 by 24 name cell, and the expected image is painted
    // with the view's own font and text colour, so the comparison follows the font in use.
    QImage expected(cell.size(), QImage::Format_RGB32);
    expected.fill(Qt::white);
    {
        QPainter painter(&expected);
        painter.setFont(view->font());
        painter.setPen(view->palette().color(QPalette::Text));
        const QRect local(0, 0, 100, 24);
        painter.drawText(local, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         painter.fontMetrics().elidedText(QStringLiteral("short.bin"), Qt::ElideRight, 100));
        painter.setPen(QColor(242, 242, 242));
        // The separator on the cell's last pixel line, 23 of 0..23.
        painter.drawLine(0, 23, 99, 23);
    }
    EXPECT_EQ(image.copy(cell), expected) << "second row's name cell";

    const QRect longCell(view->header()->sectionViewportPosition(1), row0.top(), 100, 24);
    QImage elided(longCell.size(), QImage::Format_RGB32);
    elided.fill(QColor(255, 241, 197));
    {
        QPainter painter(&elided);
        painter.setFont(view->font());
        painter.setPen(view->palette().color(QPalette::Text));
        // The name is trimmed before eliding, so the ellipsis cuts visible text, not trailing
        // blanks.
        const QString text = painter.fontMetrics().elidedText(longName.trimmed(), Qt::ElideRight, 100);
        EXPECT_TRUE(text.endsWith(QChar(0x2026))) << text.toStdString();
        painter.drawText(QRect(0, 0, 100, 24), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
        painter.setPen(QColor(242, 242, 242));
        painter.drawLine(0, 23, 99, 23);
    }
    EXPECT_EQ(image.copy(longCell), elided) << "first row's name cell";

    // failed rows are drawn in red
    view->setFailedRows({1});
    // After row 1 is marked failed, any strongly red pixel (red above 150, green below 90) in its
    // name cell passes, without pinning the exact colour or glyphs.
    const QImage marked = view->viewport()->grab().toImage();
    bool red = false;
    for (int x = cell.left(); x < cell.right(); ++x)
        for (int y = cell.top(); y < cell.bottom(); ++y)
            red = red || (pixel(marked, x, y).red() > 150 && pixel(marked, x, y).green() < 90);
    EXPECT_TRUE(red);
}

TEST_F(UpdaterFixture, MessagePanelCentresAndCountsDown)
{
    serveList({});
    const auto form = makeForm();
    form->show();
    // Zero and negative counts both fall back to 2, as window_layout::messageTicks does.
    for (int ticks : {0, -4}) {
        SCOPED_TRACE(ticks);
        form->laymsg(QStringLiteral("消息"), ticks);
        EXPECT_EQ(form->msgTicks(), 2);
        EXPECT_TRUE(form->Timermsg->isActive());
        EXPECT_FALSE(form->messagePanel->isHidden());
        EXPECT_EQ(form->messagePanel->text(), QStringLiteral("消息"));
        // The panel is the measured text width plus 20 pixels wide and 40 high.
        EXPECT_EQ(form->messagePanel->width(), form->GetWidthText(QStringLiteral("消息")) + 20);
        EXPECT_EQ(form->messagePanel->height(), 40);
        // With 2 ticks the panel survives two timer calls and hides on the third, which also stops
        // the timer; calling the slot directly avoids waiting on the real one-second timer.
        form->TimermsgTimer();
        form->TimermsgTimer();
        EXPECT_FALSE(form->messagePanel->isHidden());
        form->TimermsgTimer();
        EXPECT_TRUE(form->messagePanel->isHidden());
        EXPECT_FALSE(form->Timermsg->isActive());
    }
}

TEST_F(UpdaterFixture, AMessageWiderThanTheWindowGetsANegativeLeft)
{
    // The fixture's width hook forces 700 pixels, so the panel is 720 wide: (535-720)/2 = -92.5
    // rounds up to -92, and the top is (352-40)/2 = 156.
    m_textWidth = [](const QString &) { return 700; };
    serveList({});
    const auto form = makeForm();
    form->show();
    form->laymsg(QStringLiteral("很长的消息"), 3);
    EXPECT_EQ(form->messagePanel->geometry(), QRect(-92, 156, 720, 40));
    // A positive count is kept as given.
    EXPECT_EQ(form->msgTicks(), 3);
    // (10,170) lies inside the panel, which spans x -92 to 627 and y 156 to 195, so this reads the
    // panel's background.
    const QColor background = form->grab().toImage().pixelColor(10, 170);
    EXPECT_EQ(background, QColor(18, 62, 26));
}

TEST_F(UpdaterFixture, TheLinkStartsTheShellFromTheProgramFolder)
{
    serveList({});
    installShellStandIn();
    const auto form = makeForm();
    form->show();
    // A press and a release at the same point inside the link, sent straight to it, form a left
    // click without moving the real cursor.
    const QPointF inside(5, 5);
    QMouseEvent press(QEvent::MouseButtonPress, inside, form->openShellLink->mapToGlobal(inside),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, inside, form->openShellLink->mapToGlobal(inside),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(form->openShellLink, &press);
    QApplication::sendEvent(form->openShellLink, &release);
    // The start is awaited, not checked at once after the release.
    EXPECT_TRUE(waitForShellStart()) << "pavlune.exe in the program folder was not started";
}

} // namespace
