/*
 * A modal form for adding or changing one named printer. The constructor fills the fields from the
 * given printer, and showConnectionFields enables only those the chosen connection uses. printer()
 * reads the fields back into a NamedPrinter, and accept() keeps the dialog open with a notice
 * while problem() finds fault with the entry. The other printers are kept only so problem() can
 * check the entry against them.
 */
#include "pavlune/printing/printer_edit_dialog.h"

#include "pavlune/printing/named_printer_rules.h"
#include "pavlune/printing/printer_boxes.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPrinterInfo>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace
{

QFont tahoma(int pixelHeight)
{
    // Pixel size rather than points, so the text keeps the same height on screens of any DPI.
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(pixelHeight);
    return font;
}

template <typename Widget> Widget *named(Widget *widget, const char *name)
{
    // Returns the widget itself, so creating and naming a field fit in one expression.
    widget->setObjectName(QLatin1String(name));
    return widget;
}

// Wide enough for what a person might type; the rule says what a printer takes.
QSpinBox *numberBox(const char *name, int maximum, int value)
{
    auto *box = named(new QSpinBox, name);
    // The range only bounds typing; zero is accepted here.
    box->setRange(0, maximum);
    box->setValue(value);
    return box;
}

} // namespace

PrinterEditDialog::PrinterEditDialog(const receipt::NamedPrinter &printer,
                                     std::vector<receipt::NamedPrinter> others, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      m_others(std::move(others))
{
    setObjectName(QStringLiteral("PrinterEditDialog"));
    // An empty name marks a new printer, so the title reads as adding rather than changing.
    setWindowTitle(printer.name.isEmpty() ? QStringLiteral("添加打印机") : QStringLiteral("修改打印机"));
    setFont(tahoma(13));
    setMinimumWidth(380);

    nameEdit = named(new QLineEdit(printer.name), "nameEdit");
    nameEdit->setPlaceholderText(QStringLiteral("收银、厨房、吧台…"));
    connectionBox = named(new QComboBox, "connectionBox");
    for (const receipt::PrinterConnection kind :
         {receipt::PrinterConnection::System, receipt::PrinterConnection::Tcp,
          receipt::PrinterConnection::UsbDevice})
        connectionBox->addItem(receipt::connectionCaption(kind), static_cast<int>(kind));
    connectionBox->setCurrentIndex(connectionBox->findData(static_cast<int>(printer.connection)));
    systemPrinterBox = named(new QComboBox, "systemPrinterBox");
    // Editable without inserting: a saved name that is not installed now can still be shown and
    // kept, yet typing never adds to the list.
    systemPrinterBox->setEditable(true);
    systemPrinterBox->setInsertPolicy(QComboBox::NoInsert);
    systemPrinterBox->addItems(QPrinterInfo::availablePrinterNames());
    systemPrinterBox->setEditText(printer.systemPrinter);
    addressEdit = named(new QLineEdit, "addressEdit");
    addressEdit->setPlaceholderText(QStringLiteral("192.168.1.100:9100"));
    // Only a network printer's host and port are written as text; for other kinds the field stays
    // empty under its placeholder.
    if (printer.connection == receipt::PrinterConnection::Tcp)
        addressEdit->setText(receipt::printerAddressText(printer));
    deviceEdit = named(new QLineEdit(printer.device), "deviceEdit");

    columnStopsEdit = named(new QLineEdit(printer.texts.columnStops), "columnStopsEdit");
    topMarginEdit = named(new QLineEdit(printer.texts.topMargin), "topMarginEdit");
    lineSpacingEdit = named(new QLineEdit(printer.texts.lineSpacing), "lineSpacingEdit");
    fontSizeEdit = named(new QLineEdit(printer.texts.fontSize), "fontSizeEdit");

    dpiBox = numberBox("dpiBox", 1200, printer.dotsPerInch);
    widthBox = numberBox("widthBox", 2000, printer.widthDots);
    cutBox = named(new QComboBox, "cutBox");
    cutBox->addItem(QStringLiteral("全切"), static_cast<int>(escpos::CutMode::Full));
    cutBox->addItem(QStringLiteral("半切"), static_cast<int>(escpos::CutMode::Partial));
    cutBox->addItem(QStringLiteral("不切"), static_cast<int>(escpos::CutMode::None));
    // Like the connection box, the cut box is matched by the stored enum value, not by position.
    cutBox->setCurrentIndex(cutBox->findData(static_cast<int>(printer.cut)));
    drawerPinBox = named(new QComboBox, "drawerPinBox");
    drawerPinBox->addItem(QStringLiteral("0（引脚2）"), 0);
    drawerPinBox->addItem(QStringLiteral("1（引脚5）"), 1);
    // The data is the pin number 0 or 1 itself, which printer() stores unchanged.
    drawerPinBox->setCurrentIndex(drawerPinBox->findData(printer.drawerPin));
    drawerPulseBox = numberBox("drawerPulseBox", 1000, printer.drawerOnMs);
    drawerPauseBox = numberBox("drawerPauseBox", 1000, printer.drawerOffMs);

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("名称"), nameEdit);
    form->addRow(QStringLiteral("连接方式"), connectionBox);
    form->addRow(QStringLiteral("系统打印机"), systemPrinterBox);
    form->addRow(QStringLiteral("地址（主机:端口）"), addressEdit);
    form->addRow(QStringLiteral("USB设备"), deviceEdit);
    form->addRow(QStringLiteral("列间的距离坐标"), columnStopsEdit);
    form->addRow(QStringLiteral("顶部距离"), topMarginEdit);
    form->addRow(QStringLiteral("行距"), lineSpacingEdit);
    form->addRow(QStringLiteral("字体大小"), fontSizeEdit);
    form->addRow(QStringLiteral("分辨率（dpi）"), dpiBox);
    form->addRow(QStringLiteral("打印宽度（点）"), widthBox);
    form->addRow(QStringLiteral("切纸"), cutBox);
    form->addRow(QStringLiteral("钱箱引脚"), drawerPinBox);
    form->addRow(QStringLiteral("钱箱脉冲（毫秒）"), drawerPulseBox);
    form->addRow(QStringLiteral("钱箱间隔（毫秒）"), drawerPauseBox);

    okButton = named(new QPushButton(QStringLiteral("确定")), "okButton");
    okButton->setDefault(true);
    cancelButton = named(new QPushButton(QStringLiteral("取消")), "cancelButton");
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(okButton);
    buttons->addWidget(cancelButton);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);

    connect(okButton, &QPushButton::clicked, this, &PrinterEditDialog::accept);
    connect(cancelButton, &QPushButton::clicked, this, &PrinterEditDialog::reject);
    // Connected only once every field exists, because showConnectionFields enables fields created
    // after the box was filled.
    connect(connectionBox, &QComboBox::currentIndexChanged, this, &PrinterEditDialog::showConnectionFields);
    // Setting the index earlier fired no connected slot, so the first state is applied here.
    showConnectionFields();
}

receipt::PrinterConnection PrinterEditDialog::connection() const
{
    return static_cast<receipt::PrinterConnection>(connectionBox->currentData().toInt());
}

void PrinterEditDialog::showConnectionFields()
{
    const receipt::PrinterConnection kind = connection();
    // Every connection other than System counts as thermal, that is, driven directly by the shell.
    const bool thermal = kind != receipt::PrinterConnection::System;
    systemPrinterBox->setEnabled(!thermal);
    addressEdit->setEnabled(kind == receipt::PrinterConnection::Tcp);
    deviceEdit->setEnabled(kind == receipt::PrinterConnection::UsbDevice);
    // A system printer's driver knows its resolution, width, cutter and drawer.
    for (QWidget *field : std::initializer_list<QWidget *>{dpiBox, widthBox, cutBox, drawerPinBox,
                                                           drawerPulseBox, drawerPauseBox})
        field->setEnabled(thermal);
}

receipt::NamedPrinter PrinterEditDialog::printer() const
{
    receipt::NamedPrinter printer;
    printer.name = nameEdit->text().trimmed();
    printer.connection = connection();
    switch (printer.connection) {
    case receipt::PrinterConnection::System:
        // Taken from the edit text, so a typed name that is not in the list is kept.
        printer.systemPrinter = receipt::trimBlanks(systemPrinterBox->currentText());
        break;
    case receipt::PrinterConnection::Tcp:
        // An address that does not parse leaves host and port at NamedPrinter's defaults.
        // problem() reports a non-empty unparsable address before accept lets it through.
        if (const std::optional<receipt::PrinterAddress> address =
                receipt::parsePrinterAddress(addressEdit->text())) {
            printer.host = address->host;
            printer.port = address->port;
        }
        break;
    case receipt::PrinterConnection::UsbDevice:
        printer.device = deviceEdit->text().trimmed();
        break;
    }
    // The layout texts are taken untrimmed, whatever the connection kind.
    printer.texts = {columnStopsEdit->text(), topMarginEdit->text(), lineSpacingEdit->text(),
                     fontSizeEdit->text()};
    // The thermal settings are read even while disabled, so a System printer keeps whatever the
    // boxes held.
    printer.dotsPerInch = dpiBox->value();
    printer.widthDots = widthBox->value();
    printer.cut = static_cast<escpos::CutMode>(cutBox->currentData().toInt());
    printer.drawerPin = drawerPinBox->currentData().toInt();
    printer.drawerOnMs = drawerPulseBox->value();
    printer.drawerOffMs = drawerPauseBox->value();
    return printer;
}

QString PrinterEditDialog::problem() const
{
    // Only a typed address that fails to parse gets this message, because printer() would
    // otherwise drop it without a word. An empty address falls through to the general rules.
    if (connection() == receipt::PrinterConnection::Tcp && !addressEdit->text().trimmed().isEmpty() &&
        !receipt::parsePrinterAddress(addressEdit->text()))
        return QStringLiteral("网络打印机的地址应写成“主机:端口”，端口在1到65535之间");
    // An empty text means no problem was found.
    return receipt::namedPrinterProblem(printer(), m_others, QLocale::system());
}

void PrinterEditDialog::accept()
{
    // Runs for OK and for Enter alike, since okButton is the default button.
    const QString text = problem();
    if (!text.isEmpty()) {
        // The notice is modal; when it closes, the dialog stays open with the entries as typed.
        receipt::showPrinterNotice(this, text);
        return;
    }
    QDialog::accept();
}
