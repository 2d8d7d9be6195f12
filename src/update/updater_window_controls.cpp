// The updater window's controls: their construction with the designed geometry, texts and
// colours, and their placement at creation.
#include "layers/ui/flat_button.h"
#include "update/globe_picture.h"
#include "update/link_label.h"
#include "update/update_list_view.h"
#include "update/updater_window.h"
#include "update/window_layout.h"

#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>

namespace
{

// Text colours of the light and the dark copy of each percentage and caption pair; FormCreate
// applies them.
const QColor lightGreen(143, 255, 117);
const QColor darkGreen(13, 69, 0);

// Tests and the designer's descriptions know each control by its designer name.
template <typename Widget> Widget *named(Widget *widget, const char *designerName)
{
    // Returns the same pointer, so construction, naming and assignment fit in one expression.
    widget->setObjectName(QLatin1String(designerName));
    return widget;
}

// The geometry is fixed and nothing sizes the label to its text; globeImage also uses this with
// empty text and then gets a pixmap.
QLabel *staticText(QWidget *parent, const char *designerName, const QString &text, const QRect &geometry)
{
    auto *label = named(new QLabel(text, parent), designerName);
    label->setGeometry(geometry);
    return label;
}

// Sized to its text; FormCreate later reads these sizes to place the labels on the bars.
QLabel *sizedLabel(QWidget *parent, const char *designerName, const QString &text)
{
    auto *label = named(new QLabel(text, parent), designerName);
    label->adjustSize();
    return label;
}

void setTextColour(QWidget *widget, const QColor &colour)
{
    QPalette palette = widget->palette();
    // Only the text colour changes; the other palette roles keep their inherited values.
    palette.setColor(QPalette::WindowText, colour);
    widget->setPalette(palette);
}

void moveOnto(QLabel *label, QWidget *bar, QPoint position)
{
    // Reparenting makes the position relative to the bar; Qt hides a widget that changes parent,
    // so show is required.
    label->setParent(bar);
    label->move(position);
    label->show();
}

} // namespace

void TForm1::createControls()
{
    setObjectName(QStringLiteral("Form1"));
    // CustomizeWindowHint drops the default decorations, so only the title, system menu and close
    // button remain.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("Quorvel餐饮管理软件在线升级程序"));
    setWindowIcon(QIcon(globePicture(QSize(64, 64))));
    QFont windowFont(QStringLiteral("Tahoma"));
    windowFont.setPixelSize(11);
    setFont(windowFont);
    // The fixed geometry of every control below assumes this client size.
    resize(535, 352);

    globeImage = staticText(this, "Image1", QString(), QRect(8, 9, 114, 278));
    globeImage->setPixmap(globePicture(QSize(114, 278)));

    fileListBox = named(new QGroupBox(QStringLiteral("需要升级的文件列表"), this), "GroupBox1");
    fileListBox->setGeometry(128, 8, 399, 279);

    fileListView = named(new UpdateListView(fileListBox), "ListView1");
    fileListView->setGeometry(6, 16, 389, 223);
    fileListView->setHeaderLabels({QStringLiteral("序号"), QStringLiteral("文件名"), QStringLiteral("大小"),
                                   QStringLiteral("更新时间")});
    fileListView->setColumnWidth(0, 50);
    fileListView->setColumnWidth(1, 100);
    fileListView->setColumnWidth(2, 80);
    // The view holds a pointer to FileList from the start; getinfo moves a new list into the same
    // member and hands the pointer over again.
    fileListView->setRecords(&FileList);

    st_allsize =
        staticText(fileListBox, "st_allsize", QStringLiteral("文件共：00.00MB"), QRect(242, 221, 149, 17));
    // The white fill covers the list view beneath it, and raise keeps the label above that earlier
    // sibling.
    st_allsize->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    st_allsize->setAutoFillBackground(true);
    QPalette white = st_allsize->palette();
    white.setColor(QPalette::Window, Qt::white);
    st_allsize->setPalette(white);
    st_allsize->raise();

    currentFileBar = named(new QProgressBar(fileListBox), "ProgressBar1");
    currentFileBar->setGeometry(6, 241, 389, 16);
    wholeRunBar = named(new QProgressBar(fileListBox), "ProgressBar2");
    wholeRunBar->setGeometry(5, 259, 389, 16);
    for (QProgressBar *bar : {currentFileBar, wholeRunBar}) {
        bar->setTextVisible(false);
        // A placeholder 0…100 until getinfo sets the whole-run range and the first begin-work sets
        // the current one.
        bar->setRange(0, 100);
        bar->setValue(0);
    }

    // Created on the window with their placeholder text; FormCreate moves them onto the bars.
    currentPercentLight = sizedLabel(this, "Label1", QStringLiteral("0%"));
    wholePercentLight = sizedLabel(this, "Label2", QStringLiteral("0%"));
    currentPercentDark = sizedLabel(this, "Label3", QStringLiteral("0%"));
    wholePercentDark = sizedLabel(this, "Label4", QStringLiteral("0%"));
    wholeCaptionLight = sizedLabel(this, "Label5", QStringLiteral("总进度"));
    wholeCaptionDark = sizedLabel(this, "Label6", QStringLiteral("总进度"));
    currentCaptionLight = sizedLabel(this, "Label7", QStringLiteral("当前进度"));
    currentCaptionDark = sizedLabel(this, "Label8", QStringLiteral("当前进度"));

    upgradeButton =
        named(new FlatButton(QStringLiteral("一键升级"), QColor(30, 159, 255), this), "CnButton1");
    upgradeButton->setGeometry(425, 292, 103, 31);
    upgradeButton->setCursor(Qt::PointingHandCursor);
    // The button is the only path to a run.
    connect(upgradeButton, &QPushButton::clicked, this, [this] { CnButton1Click(); });

    // The status row sits at y 300, each caption just left of its value label.
    receivedCaption = staticText(this, "Static_status1", QStringLiteral("已下载"), QRect(7, 300, 41, 17));
    receivedValue = staticText(this, "st_st1_va", QStringLiteral("00.00M"), QRect(47, 300, 58, 17));
    remainingCaption =
        staticText(this, "Static_status2", QStringLiteral("预计还需"), QRect(111, 300, 51, 17));
    remainingValue = staticText(this, "st_st2_va", QStringLiteral("00.00 秒"), QRect(164, 300, 69, 17));
    elapsedCaption = staticText(this, "Static_status3", QStringLiteral("总共用时"), QRect(239, 300, 50, 17));
    elapsedValue = staticText(this, "st_st3_va", QStringLiteral("0 秒"), QRect(290, 300, 71, 17));

    openShellLink = named(new LinkLabel(QStringLiteral("打开软件"), this), "StaticText1");
    openShellLink->move(367, 300);
    // Filled with the window's background colour and drawn in grey text.
    openShellLink->setAutoFillBackground(true);
    setTextColour(openShellLink, QColor(160, 160, 164));
    openShellLink->adjustSize();
    connect(openShellLink, &LinkLabel::clicked, this, [this] { StaticText1Click(); });

    static_url = staticText(this, "static_url", QStringLiteral("程序地址："), QRect(8, 327, 519, 17));

    // laymsg replaces this geometry each time it shows a message; the panel starts hidden.
    messagePanel = staticText(this, "mypan", QString(), QRect(342, 56, 185, 40));
    messagePanel->setAlignment(Qt::AlignCenter);
    messagePanel->setAutoFillBackground(true);
    messagePanel->setContentsMargins(1, 1, 1, 1);
    QPalette panel = messagePanel->palette();
    panel.setColor(QPalette::Window, QColor(18, 62, 26));
    panel.setColor(QPalette::WindowText, Qt::white);
    messagePanel->setPalette(panel);
    messagePanel->hide();

    m_figuresTimer = new QTimer(this);
    // Single-shot: showFiguresWhenDue starts it for the remainder of an interval, and showFigures
    // stops it.
    m_figuresTimer->setSingleShot(true);
    connect(m_figuresTimer, &QTimer::timeout, this, [this] { showFigures(); });

    Timermsg = named(new QTimer(this), "Timermsg");
    // One tick a second; TimermsgTimer counts MsgTicks down on each tick.
    Timermsg->setInterval(1000);
    connect(Timermsg, &QTimer::timeout, this, [this] { TimermsgTimer(); });
}

void TForm1::FormCreate()
{
    // Ends the shell before anything else, and getinfo at the end does so once more.
    m_options.endProcess(QStringLiteral("pavlune.exe"));

    setTextColour(currentPercentLight, lightGreen);
    setTextColour(wholePercentLight, lightGreen);
    setTextColour(currentPercentDark, darkGreen);
    setTextColour(wholePercentDark, darkGreen);
    for (QLabel *label : {currentPercentLight, wholePercentLight, currentPercentDark, wholePercentDark}) {
        QFont tenPoints = label->font();
        tenPoints.setPointSize(10);
        label->setFont(tenPoints);
        // adjustSize after the font change must come before the placement below, which reads these
        // new sizes.
        label->adjustSize();
    }
    setTextColour(wholeCaptionLight, lightGreen);
    setTextColour(wholeCaptionDark, darkGreen);
    setTextColour(currentCaptionLight, lightGreen);
    setTextColour(currentCaptionDark, darkGreen);

    const QPoint currentCaption =
        window_layout::captionOn(currentFileBar->size(), currentCaptionLight->size());
    const QPoint wholeCaption = window_layout::captionOn(wholeRunBar->size(), wholeCaptionLight->size());
    moveOnto(wholeCaptionLight, wholeRunBar, wholeCaption);
    // Each dark caption sits one pixel down and right of its light copy, while each dark
    // percentage sits one pixel up and left.
    moveOnto(wholeCaptionDark, wholeRunBar, wholeCaption + QPoint(1, 1));
    moveOnto(currentCaptionLight, currentFileBar, currentCaption);
    moveOnto(currentCaptionDark, currentFileBar, currentCaption + QPoint(1, 1));

    const QPoint currentPercent =
        window_layout::centredOn(currentFileBar->size(), currentPercentLight->size());
    moveOnto(currentPercentLight, currentFileBar, currentPercent);
    moveOnto(currentPercentDark, currentFileBar, currentPercent - QPoint(1, 1));
    const QPoint wholePercent = window_layout::centredOn(wholeRunBar->size(), wholePercentLight->size());
    moveOnto(wholePercentLight, wholeRunBar, wholePercent);
    moveOnto(wholePercentDark, wholeRunBar, wholePercent - QPoint(1, 1));

    const int firstThree =
        fileListView->columnWidth(0) + fileListView->columnWidth(1) + fileListView->columnWidth(2);
    // 389 − (50 + 100 + 80) − 4 leaves 155 for the last column.
    fileListView->setColumnWidth(3, window_layout::lastColumnWidth(fileListView->width(), firstThree));

    // The list is read last, once every control it fills has been built and placed.
    getinfo();
}
