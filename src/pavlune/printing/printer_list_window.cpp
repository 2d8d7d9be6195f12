/*
 * Lets the staff add, change, remove and test-print named printers in a table and write the list
 * to the settings file with the save button. open reloads m_printers from the settings file only
 * when the window is hidden, and showPrinters redraws the whole table from m_printers after every
 * change. The editor dialog and the delete question change m_printers and set m_changed; a
 * successful save clears it, and closeEvent asks before dropping unsaved changes. Test printing
 * and the after-save notice go through the hooks the shell gives with setHooks.
 */
#include "pavlune/printing/printer_list_window.h"

#include "layers/ui/flat_button.h"
#include "pavlune/printing/named_printer_rules.h"
#include "pavlune/printing/named_printer_settings.h"
#include "pavlune/printing/printer_boxes.h"
#include "pavlune/printing/printer_edit_dialog.h"
#include "pavlune/printing/receipt_settings.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace
{

// Sizes are set in pixels, not points, so the fixed button and window sizes fit the text whatever
// the screen's DPI.
QFont tahoma(int pixelHeight)
{
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(pixelHeight);
    return font;
}

FlatButton *makeButton(const char *name, const QString &caption, const char *colour)
{
    auto *button = new FlatButton(caption, QColor(QLatin1String(colour)));
    button->setObjectName(QLatin1String(name));
    button->setFont(tahoma(11));
    // Every button gets the same fixed size, whatever its caption's length.
    button->setFixedSize(96, 34);
    return button;
}

} // namespace

PrinterListWindow::PrinterListWindow(QWidget *owner)
    : QWidget(owner, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("PrinterListWindow"));
    setWindowTitle(QStringLiteral("打印机管理"));
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);
    setFont(tahoma(13));
    resize(640, 320);

    printerTable = new QTreeWidget;
    printerTable->setObjectName(QStringLiteral("printerTable"));
    printerTable->setColumnCount(3);
    printerTable->setHeaderLabels(
        {QStringLiteral("名称"), QStringLiteral("连接方式"), QStringLiteral("地址")});
    printerTable->setRootIsDecorated(false);
    printerTable->setSelectionMode(QAbstractItemView::SingleSelection);
    printerTable->header()->setSectionResizeMode(2, QHeaderView::Stretch);
    printerTable->setColumnWidth(0, 140);
    printerTable->setColumnWidth(1, 140);

    addButton = makeButton("addButton", QStringLiteral("添加"), "#009688");
    editButton = makeButton("editButton", QStringLiteral("修改"), "#1E9FFF");
    removeButton = makeButton("removeButton", QStringLiteral("删除"), "#FF5722");
    testPageButton = makeButton("testPageButton", QStringLiteral("打印测试页"), "#FFB800");
    saveButton = makeButton("saveButton", QStringLiteral("保存"), "#FF5722");

    auto *buttons = new QHBoxLayout;
    for (FlatButton *button : {addButton, editButton, removeButton, testPageButton})
        buttons->addWidget(button);
    buttons->addStretch();
    buttons->addWidget(saveButton);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(printerTable);
    layout->addLayout(buttons);

    connect(addButton, &QPushButton::clicked, this, &PrinterListWindow::addPrinter);
    connect(editButton, &QPushButton::clicked, this, &PrinterListWindow::editPrinter);
    connect(removeButton, &QPushButton::clicked, this, &PrinterListWindow::removePrinter);
    connect(testPageButton, &QPushButton::clicked, this, &PrinterListWindow::printTestPage);
    connect(saveButton, &QPushButton::clicked, this, &PrinterListWindow::savePrinters);
    connect(printerTable, &QTreeWidget::itemDoubleClicked, this, &PrinterListWindow::editPrinter);
    // Stays off until setHooks supplies a printTestPage hook, since this window prints nothing by
    // itself.
    testPageButton->setEnabled(false);
}

void PrinterListWindow::setHooks(receipt::PrinterListHooks hooks)
{
    m_hooks = std::move(hooks);
    // An empty std::function converts to false, so the button follows whether the shell can print
    // test pages.
    testPageButton->setEnabled(bool(m_hooks.printTestPage));
}

void PrinterListWindow::open(QWidget *centreOn)
{
    // Only a hidden list is reloaded; a list already showing keeps its unsaved edits and is just
    // brought forward.
    if (isHidden()) {
        m_printers = receipt::loadNamedPrinters();
        m_changed = false;
        // Selects the first printer, or nothing when the file holds none (-1 is out of range in
        // showPrinters).
        showPrinters(m_printers.empty() ? -1 : 0);
        if (centreOn) {
            const QRect owner = centreOn->frameGeometry();
            // Puts the list's centre on the owner's centre: an owner centred at (500, 400) and a
            // 640×320 list give a top-left of (180, 240).
            move(owner.center() - QPoint(width() / 2, height() / 2));
        }
    }
    show();
    raise();
    activateWindow();
}

void PrinterListWindow::showPrinters(int selectedRow)
{
    // The table is rebuilt from m_printers each time, so row i of the table is always
    // m_printers[i], which selectedRow and the handlers rely on.
    printerTable->clear();
    for (const receipt::NamedPrinter &printer : m_printers)
        printerTable->addTopLevelItem(
            new QTreeWidgetItem({printer.name, receipt::connectionCaption(printer.connection),
                                 receipt::printerAddressText(printer)}));
    // A row out of range, such as -1, leaves nothing selected.
    if (selectedRow >= 0 && selectedRow < printerTable->topLevelItemCount())
        printerTable->setCurrentItem(printerTable->topLevelItem(selectedRow));
}

int PrinterListWindow::selectedRow() const
{
    const QList<QTreeWidgetItem *> selected = printerTable->selectedItems();
    // Selection is single, so the first selected item is the only one; -1 means no selection.
    return selected.isEmpty() ? -1 : printerTable->indexOfTopLevelItem(selected.first());
}

std::vector<receipt::NamedPrinter> PrinterListWindow::othersThan(int row) const
{
    std::vector<receipt::NamedPrinter> others;
    // With row -1 no index matches, so a new printer is checked against all the printers.
    for (std::size_t i = 0; i < m_printers.size(); ++i)
        if (static_cast<int>(i) != row)
            others.push_back(m_printers[i]);
    return others;
}

// The editor is window-modal (the list cannot change meanwhile) and answers through its signal,
// so the list's handler returns at once.
void PrinterListWindow::openEditor(int row)
{
    // Row -1 starts a new printer from default settings; otherwise the editor starts from a copy
    // of that row.
    const receipt::NamedPrinter printer = row < 0 ? receipt::NamedPrinter() : m_printers[row];
    auto *editor = new PrinterEditDialog(printer, othersThan(row), this);
    // The dialog deletes itself once closed, whether accepted or cancelled.
    editor->setAttribute(Qt::WA_DeleteOnClose);
    // The lambda keeps the row by value; this holds because the modal editor keeps the list from
    // changing while it is open.
    connect(editor, &QDialog::accepted, this, [this, editor, row] {
        if (row < 0) {
            m_printers.push_back(editor->printer());
            // A new printer goes to the end of the list and is selected there.
            showPrinters(static_cast<int>(m_printers.size()) - 1);
        } else {
            m_printers[row] = editor->printer();
            showPrinters(row);
        }
        m_changed = true;
    });
    editor->open();
}

void PrinterListWindow::addPrinter()
{
    openEditor(-1);
}

void PrinterListWindow::editPrinter()
{
    const int row = selectedRow();
    if (row < 0) {
        receipt::showPrinterNotice(this, QStringLiteral("请先选择打印机"));
        return;
    }
    openEditor(row);
}

void PrinterListWindow::removePrinter()
{
    const int row = selectedRow();
    if (row < 0) {
        receipt::showPrinterNotice(this, QStringLiteral("请先选择打印机"));
        return;
    }
    if (!receipt::askPrinterQuestion(this,
                                     QStringLiteral("确定删除打印机“%1”吗？").arg(m_printers[row].name)))
        return;
    // The edit and test buttons also use selectedRow, so every action works on the highlighted
    // row.
    m_printers.erase(m_printers.begin() + row);
    m_changed = true;
    // Selects the row that moved into the gap, or the new last row: removing row 2 of 3 selects
    // row 1, and removing the only printer gives -1, so nothing is selected.
    showPrinters(std::min(row, static_cast<int>(m_printers.size()) - 1));
}

void PrinterListWindow::printTestPage()
{
    const int row = selectedRow();
    if (row < 0) {
        receipt::showPrinterNotice(this, QStringLiteral("请先选择打印机"));
        return;
    }
    // Checked again because the slot is public and may be called while the button is off.
    if (m_hooks.printTestPage)
        m_hooks.printTestPage(m_printers[row]);
}

void PrinterListWindow::savePrinters()
{
    // On failure m_changed stays set and the hook is not called, so the shell keeps the printers
    // it had and closing still warns.
    if (!receipt::saveNamedPrinters(m_printers)) {
        receipt::showPrinterNotice(this,
                                   QStringLiteral("设置保存失败：%1").arg(receipt::receiptSettingsPath()));
        return;
    }
    m_changed = false;
    // The shell gets the list only after it was written, so what it uses matches the file.
    if (m_hooks.saved)
        m_hooks.saved(m_printers);
    receipt::showPrinterNotice(this, QStringLiteral("保存成功"));
}

void PrinterListWindow::closeEvent(QCloseEvent *event)
{
    // The list shows the saved printers again when next opened; changes not saved would be lost.
    if (m_changed &&
        !receipt::askPrinterQuestion(this, QStringLiteral("打印机的修改尚未保存，确定关闭吗？"))) {
        // Ignoring the event keeps the window open with its changes.
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}
