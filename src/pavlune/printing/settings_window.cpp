/*
 * Builds the receipt printer settings window at fixed pixel positions and loads the stored printer
 * and texts into it. It keeps the shared ReceiptPrinterSettings in step: the four layout texts on
 * every edit, and the printer name only after a successful save. Saving first checks that the
 * texts convert with readPrintParameters, then writes them together with the chosen printer. The
 * two test buttons print a sample using whatever the boxes hold at that moment. Each showing
 * refills the printer list from the system and keeps the text already typed or chosen.
 */
#include "pavlune/printing/settings_window.h"

#include "layers/ui/flat_button.h"
#include "pavlune/printing/print_queue_rules.h"
#include "pavlune/printing/printer_list_window.h"
#include "pavlune/printing/receipt_print.h"
#include "pavlune/printing/receipt_settings.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPrinterInfo>

TForm_sett *Form_sett = nullptr;

namespace
{

// Serves as the combo box's placeholder, as the text chosenPrinter reads as no printer, and as the
// warning when a test print fails.
const QString choosePrinter = QStringLiteral("请选择打印机");
const QString noticeCaption = QStringLiteral("友情提示");

QFont tahoma(int pixelHeight)
{
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(pixelHeight);
    return font;
}

FlatButton *makeButton(QWidget *parent, const char *name, const QString &caption, const char *colour,
                       const QRect &place)
{
    auto *button = new FlatButton(caption, QColor(QLatin1String(colour)), parent);
    button->setObjectName(QLatin1String(name));
    button->setFont(tahoma(11));
    button->setGeometry(place);
    return button;
}

// An edit box with its caption standing 16 pixels high above it, 3 pixels apart.
QLineEdit *makeLabeledEdit(QWidget *parent, const char *name, const QString &caption, int labelWidth,
                           const QRect &place)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(QLatin1String(name));
    edit->setFont(tahoma(13));
    edit->setGeometry(place);
    auto *label = new QLabel(caption, parent);
    label->setObjectName(QLatin1String(name) + QStringLiteral("Label"));
    label->setFont(tahoma(13));
    // The label sits 19 pixels above its box: for a box at top 160 it spans rows 141 to 156,
    // leaving 3 rows free above the box.
    label->setGeometry(place.left(), place.top() - 16 - 3, labelWidth, 16);
    label->setBuddy(edit);
    return edit;
}

// Job text for the hidden label test: an array of rows, each an array of items with a title and an
// optional isbold flag.
const char *const sampleLabel = R"([
[{"title":"标签打印测试","isbold":1}],
[{"title":"品名：珍珠奶茶"}],
[{"title":"规格：大杯 少冰"}]
])";

} // namespace

// CustomizeWindowHint with only the title and close hints leaves the window without minimise or
// maximise buttons.
TForm_sett::TForm_sett(receipt::ReceiptPrinterSettings &settings, QWidget *owner)
    : QWidget(owner, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      m_settings(settings)
{
    setObjectName(QStringLiteral("Form_sett"));
    setWindowTitle(QStringLiteral("设置"));
    setFixedSize(730, 296);
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);
    setFont(tahoma(11));

    saveButton = makeButton(this, "CnButton1", QStringLiteral("保存设置"), "#FF5722", {9, 238, 122, 34});
    receiptTestButton =
        makeButton(this, "Button9", QStringLiteral("小票打印测试"), "#009688", {159, 238, 122, 34});

    printerGroup = new QGroupBox(QStringLiteral("小票打印机设置"), this);
    printerGroup->setObjectName(QStringLiteral("GroupBox1"));
    printerGroup->setFont(tahoma(13));
    printerGroup->setGeometry(8, 8, 705, 201);

    PrinterBox = new QComboBox(printerGroup);
    PrinterBox->setObjectName(QStringLiteral("PrinterBox"));
    PrinterBox->setEditable(true);
    // The box is editable but NoInsert, so a typed name stays as the current text without being
    // added to the list.
    PrinterBox->setInsertPolicy(QComboBox::NoInsert);
    PrinterBox->setFont(tahoma(13));
    PrinterBox->setGeometry(17, 32, 304, 24);

    const receipt::ReceiptSettingsTexts defaults = receipt::ReceiptSettingsTexts::defaults();
    ColumnStopsEdit =
        makeLabeledEdit(printerGroup, "ColumnStopsEdit",
                        QStringLiteral("列间的距离坐标（从0开始，以英文,号隔开）"), 296, {15, 97, 482, 24});
    TopMarginEdit =
        makeLabeledEdit(printerGroup, "TopMarginEdit", QStringLiteral("顶部距离"), 60, {17, 160, 100, 24});
    LineSpacingEdit =
        makeLabeledEdit(printerGroup, "LineSpacingEdit", QStringLiteral("行距"), 30, {155, 160, 100, 24});
    FontSizeEdit =
        makeLabeledEdit(printerGroup, "FontSizeEdit", QStringLiteral("字体大小"), 60, {295, 160, 100, 24});
    // The defaults go in before the textChanged connections exist, so they do not reach the shared
    // settings; FormCreate then replaces them with the stored texts.
    setSettingsTexts(defaults);

    restoreDefaultsButton =
        makeButton(this, "CnButton3", QStringLiteral("恢复初始值"), "#FFB800", {331, 238, 104, 34});
    labelTestButton =
        makeButton(this, "CnButton2", QStringLiteral("标签打印测试"), "#009688", {477, 238, 122, 34});
    // Though hidden, the label test button stays connected and in the tab order.
    labelTestButton->hide();
    // The named printers have a window of their own: this window's layout stays as staff know it.
    printersButton =
        makeButton(this, "printersButton", QStringLiteral("打印机管理"), "#1E9FFF", {609, 238, 104, 34});
    printerList = new PrinterListWindow(this);

    QWidget::setTabOrder(saveButton, receiptTestButton);
    QWidget::setTabOrder(receiptTestButton, ColumnStopsEdit);
    QWidget::setTabOrder(ColumnStopsEdit, TopMarginEdit);
    QWidget::setTabOrder(TopMarginEdit, LineSpacingEdit);
    QWidget::setTabOrder(LineSpacingEdit, FontSizeEdit);
    QWidget::setTabOrder(FontSizeEdit, PrinterBox);
    QWidget::setTabOrder(PrinterBox, restoreDefaultsButton);
    QWidget::setTabOrder(restoreDefaultsButton, labelTestButton);
    QWidget::setTabOrder(labelTestButton, printersButton);

    connect(saveButton, &QPushButton::clicked, this, &TForm_sett::CnButton1Click);
    connect(receiptTestButton, &QPushButton::clicked, this, &TForm_sett::Button9Click);
    connect(restoreDefaultsButton, &QPushButton::clicked, this, &TForm_sett::CnButton3Click);
    connect(labelTestButton, &QPushButton::clicked, this, &TForm_sett::CnButton2Click);
    connect(printersButton, &QPushButton::clicked, this, &TForm_sett::openPrinterList);
    // Every job prints with the texts as they stand, saved or not.
    for (QLineEdit *edit : {ColumnStopsEdit, TopMarginEdit, LineSpacingEdit, FontSizeEdit})
        connect(edit, &QLineEdit::textChanged, this, [this] { m_settings.setTexts(settingsTexts()); });

    // FormCreate runs after the connections, so the loaded texts also pass through them.
    FormCreate();
}

void TForm_sett::FormCreate()
{
    const receipt::StoredReceiptSettings stored = receipt::loadReceiptSettings();
    m_settings.setPrinterName(stored.printerName);
    setSettingsTexts(stored.texts);
    // Sets the shared texts explicitly, whether or not loading changed any box's text.
    m_settings.setTexts(settingsTexts());
    PrinterBox->addItems(QPrinterInfo::availablePrinterNames());
    // An empty stored name shows the prompt instead.
    PrinterBox->setEditText(stored.printerName.isEmpty() ? choosePrinter : stored.printerName);
}

void TForm_sett::FormShow()
{
    // Printers may have been installed since the last showing; the text typed or chosen stays.
    const QString text = PrinterBox->currentText();
    // Clearing an editable combo box also empties its edit text, which is why the text is taken
    // first.
    PrinterBox->clear();
    PrinterBox->addItems(QPrinterInfo::availablePrinterNames());
    PrinterBox->setEditText(text);
}

void TForm_sett::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    FormShow();
}

void TForm_sett::showCentredOn(QWidget *mainWindow)
{
    if (mainWindow) {
        const QRect owner = mainWindow->frameGeometry();
        const QSize size = frameGeometry().size();
        // The frames' centres are aligned: an owner at x 100 and 1000 wide with this 730-wide
        // frame gives x = 100 + 135 = 235.
        move(owner.x() + (owner.width() - size.width()) / 2,
             owner.y() + (owner.height() - size.height()) / 2);
    }
    show();
    raise();
    activateWindow();
}

receipt::ReceiptSettingsTexts TForm_sett::settingsTexts() const
{
    return {ColumnStopsEdit->text(), TopMarginEdit->text(), LineSpacingEdit->text(), FontSizeEdit->text()};
}

void TForm_sett::setSettingsTexts(const receipt::ReceiptSettingsTexts &texts)
{
    ColumnStopsEdit->setText(texts.columnStops);
    TopMarginEdit->setText(texts.topMargin);
    LineSpacingEdit->setText(texts.lineSpacing);
    FontSizeEdit->setText(texts.fontSize);
}

QString TForm_sett::chosenPrinter() const
{
    const QString name = receipt::trimBlanks(PrinterBox->currentText());
    // After trimming, the prompt itself reads as no printer, so it is never saved or printed to as
    // a name.
    return name == choosePrinter ? QString() : name;
}

void TForm_sett::CnButton1Click()
{
    const receipt::ReceiptSettingsTexts texts = settingsTexts();
    try {
        // The converted parameters are discarded; the call only checks the texts and throws
        // runtime_error with a message that is shown as is.
        receipt::readPrintParameters(texts, QLocale::system());
    } catch (const std::runtime_error &error) {
        // Saved texts that do not convert would stop every receipt until corrected.
        QMessageBox::warning(this, noticeCaption, QString::fromUtf8(error.what()));
        return;
    }
    // The printer name is saved as typed, without checking it against the system's printers.
    const receipt::StoredReceiptSettings stored{chosenPrinter(), texts};
    if (!receipt::saveReceiptSettings(stored)) {
        QMessageBox::warning(this, noticeCaption,
                             QStringLiteral("设置保存失败：%1").arg(receipt::receiptSettingsPath()));
        return;
    }
    // The shared printer changes only after the write succeeds; a failed save leaves the previous
    // one in use.
    m_settings.setPrinterName(stored.printerName);
    QMessageBox::information(this, noticeCaption, QStringLiteral("保存成功"));
}

void TForm_sett::CnButton3Click()
{
    // Restoring the defaults does not save them, but textChanged hands them to the shared settings
    // at once.
    setSettingsTexts(receipt::ReceiptSettingsTexts::defaults());
}

void TForm_sett::Button9Click()
{
    printSample(receipt::print_queue::testPageDocument());
}

void TForm_sett::CnButton2Click()
{
    printSample(QString::fromUtf8(sampleLabel));
}

void TForm_sett::printSample(const QString &jobText)
{
    // Any false from printReceiptOn shows the same prompt to choose a printer.
    if (!receipt::printReceiptOn(chosenPrinter(), settingsTexts(), jobText))
        QMessageBox::warning(this, noticeCaption, choosePrinter);
}

void TForm_sett::openPrinterList()
{
    printerList->open(this);
}
