/*
 * Tests the printer list window that staff open from the settings window. They check that it opens
 * beside that window without blocking it, that printers are added, edited and removed through the
 * editor dialog, that bad entries are refused with a notice box, that the test page and the saved
 * list go to the shell's hooks, and that closing with unsaved changes asks first. SetUp points the
 * settings file at a temporary ini through an environment variable, so saved data can be read back
 * with QSettings or by reopening the list. The helpers click buttons the way staff do, and
 * DialogAnswerer answers message boxes with a chosen button while recording their texts.
 */
#include "layers/ui/flat_button.h"
#include "pavlune/printing/named_printer_settings.h"
#include "pavlune/printing/printer_edit_dialog.h"
#include "pavlune/printing/printer_list_window.h"
#include "pavlune/printing/receipt_printer_settings.h"
#include "pavlune/printing/receipt_settings.h"
#include "pavlune/printing/settings_window.h"
#include "support/dialog_answerer.h"
#include "support/scoped_env.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <functional>
#include <gtest/gtest.h>
#include <optional>

namespace
{

using receipt::NamedPrinter;
using receipt::PrinterConnection;

class PrinterList : public testing::Test
{
protected:
    // Runs before each test. The variable has to be set before any window is built so that every
    // load and save in the test uses the temporary ini.
    void SetUp() override
    {
        // Stops the test here if the temporary directory could not be made, since no path would
        // then be usable.
        ASSERT_TRUE(m_dir.isValid());
        m_path = m_dir.filePath(QStringLiteral("pavlune.ini"));
        m_settingsFile.emplace("PAVLUNE_SETTINGS_FILE", m_path.toUtf8());
    }

    // The list as staff open it: from the settings window's button.
    PrinterListWindow *openList(TForm_sett &window)
    {
        window.printersButton->click();
        // Waiting for exposure fails when there is no display, which is why the message points to
        // xvfb-run.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.printerList)) << "no X server (run under xvfb-run)";
        return window.printerList;
    }

    QTemporaryDir m_dir;
    QString m_path;
    // Held in an optional so the ScopedEnv is built only in SetUp, once the path exists, and is
    // dropped with the fixture.
    std::optional<ScopedEnv> m_settingsFile;
    // Shared by every settings window a test builds, including the second window that reopens the
    // list.
    receipt::ReceiptPrinterSettings m_receiptSettings;
};

// Clicks the button that opens the editor; the editor it opened.
PrinterEditDialog *editorFrom(PrinterListWindow &list, FlatButton *button)
{
    // Earlier editors may still be hidden children of the list, so only the visible one counts as
    // the one this click opened. Returns nullptr when none appeared.
    button->click();
    for (PrinterEditDialog *editor : list.findChildren<PrinterEditDialog *>())
        if (editor->isVisible())
            return editor;
    return nullptr;
}

void chooseConnection(PrinterEditDialog &editor, PrinterConnection connection)
{
    // findData looks for the item whose data equals the enum's int value; if there is none it
    // yields -1, and setCurrentIndex(-1) leaves no item chosen.
    editor.connectionBox->setCurrentIndex(editor.connectionBox->findData(static_cast<int>(connection)));
}

QStringList row(const QTreeWidget &table, int index)
{
    const QTreeWidgetItem *item = table.topLevelItem(index);
    // Returns an empty list for a missing row, so a comparison fails with a readable difference
    // instead of dereferencing null.
    return item ? QStringList{item->text(0), item->text(1), item->text(2)} : QStringList();
}

void select(PrinterListWindow &list, int index)
{
    // topLevelItem gives nullptr for an index past the end, and setting that as the current item
    // leaves nothing current.
    list.printerTable->setCurrentItem(list.printerTable->topLevelItem(index));
}

// Adds a printer through the editor, as staff do.
void add(PrinterListWindow &list, const std::function<void(PrinterEditDialog &)> &fill)
{
    PrinterEditDialog *editor = editorFrom(list, list.addButton);
    // An ASSERT in a void helper returns only from the helper, so the calling test carries on
    // after the failure is recorded.
    ASSERT_NE(editor, nullptr);
    fill(*editor);
    editor->okButton->click();
    // A hidden editor after OK means the entry was accepted; a refused entry keeps the editor
    // open, as the refusal test shows.
    EXPECT_FALSE(editor->isVisible());
}

void addCounter(PrinterListWindow &list)
{
    add(list, [](PrinterEditDialog &editor) {
        editor.nameEdit->setText(QStringLiteral("收银"));
        chooseConnection(editor, PrinterConnection::System);
        // The system printer is typed into the combo's edit field rather than chosen from a list,
        // so no installed printer is needed.
        editor.systemPrinterBox->setEditText(QStringLiteral("Receipt-PDF"));
    });
}

TEST_F(PrinterList, TheSettingsWindowsNewButtonOpensTheListBesideIt)
{
    TForm_sett window(m_receiptSettings, nullptr);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window)) << "no X server (run under xvfb-run)";
    // The list window exists as soon as the settings window does but stays hidden until its button
    // is clicked.
    EXPECT_TRUE(window.printerList->isHidden());

    PrinterListWindow *list = openList(window);
    EXPECT_TRUE(list->isWindow());
    EXPECT_EQ(list->windowTitle(), QStringLiteral("打印机管理"));
    EXPECT_EQ(list->windowModality(), Qt::NonModal);
    EXPECT_TRUE(window.isVisible());
    // No modal widget is active, so each window still takes input while the other is open.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "neither window blocks the other";
    EXPECT_EQ(list->printerTable->topLevelItemCount(), 0);
    const QTreeWidgetItem *header = list->printerTable->headerItem();
    EXPECT_EQ((QStringList{header->text(0), header->text(1), header->text(2)}),
              (QStringList{QStringLiteral("名称"), QStringLiteral("连接方式"), QStringLiteral("地址")}));
    const std::pair<FlatButton *, const char *> buttons[] = {{list->addButton, "添加"},
                                                             {list->editButton, "修改"},
                                                             {list->removeButton, "删除"},
                                                             {list->testPageButton, "打印测试页"},
                                                             {list->saveButton, "保存"}};
    for (const auto &[button, caption] : buttons) {
        EXPECT_EQ(button->text(), QString::fromUtf8(caption));
        EXPECT_TRUE(button->isVisible()) << caption;
    }

    // No changes were made, so closing asks nothing and no answerer is needed.
    list->close();
    EXPECT_TRUE(list->isHidden());
    EXPECT_TRUE(window.isVisible());
}

TEST_F(PrinterList, AddedChangedAndRemovedPrintersAreSavedToTheSettingsFile)
{
    receipt::StoredReceiptSettings receiptSettings;
    receiptSettings.printerName = QStringLiteral("Receipt-PDF");
    // A receipt printer name is stored first so the test can check later that saving the printer
    // list leaves it in place.
    ASSERT_TRUE(receipt::saveReceiptSettings(receiptSettings));
    TForm_sett window(m_receiptSettings, nullptr);
    PrinterListWindow *list = openList(window);
    std::vector<std::vector<NamedPrinter>> saved;
    // The first hook handles the test page and is null here; the second receives the list each
    // time it is saved.
    list->setHooks({nullptr, [&](const std::vector<NamedPrinter> &printers) { saved.push_back(printers); }});

    addCounter(*list);
    add(*list, [](PrinterEditDialog &editor) {
        editor.nameEdit->setText(QStringLiteral("厨房"));
        chooseConnection(editor, PrinterConnection::Tcp);
        editor.addressEdit->setText(QStringLiteral("127.0.0.1:9100"));
        // The cut mode is chosen by its caption; it is saved as CutMode::Full and written to the
        // file as "full".
        editor.cutBox->setCurrentText(QStringLiteral("全切"));
    });
    add(*list, [](PrinterEditDialog &editor) {
        editor.nameEdit->setText(QStringLiteral("吧台"));
        chooseConnection(editor, PrinterConnection::UsbDevice);
        editor.deviceEdit->setText(QStringLiteral("/dev/usb/lp0"));
        // This printer is removed before saving, so its drawer pin never reaches the file.
        editor.drawerPinBox->setCurrentIndex(1);
    });
    ASSERT_EQ(list->printerTable->topLevelItemCount(), 3);
    EXPECT_EQ(row(*list->printerTable, 0), (QStringList{QStringLiteral("收银"), QStringLiteral("系统打印机"),
                                                        QStringLiteral("Receipt-PDF")}));
    EXPECT_EQ(row(*list->printerTable, 1),
              (QStringList{QStringLiteral("厨房"), QStringLiteral("网络热敏打印机"),
                           QStringLiteral("127.0.0.1:9100")}));
    EXPECT_EQ(row(*list->printerTable, 2),
              (QStringList{QStringLiteral("吧台"), QStringLiteral("USB热敏打印机"),
                           QStringLiteral("/dev/usb/lp0")}));

    select(*list, 1);
    PrinterEditDialog *editor = editorFrom(*list, list->editButton);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->nameEdit->text(), QStringLiteral("厨房"));
    EXPECT_EQ(editor->addressEdit->text(), QStringLiteral("127.0.0.1:9100"));
    // With a TCP connection the system printer box is disabled, while the paper width stays
    // editable.
    EXPECT_FALSE(editor->systemPrinterBox->isEnabled()) << "a network printer has no system printer";
    EXPECT_TRUE(editor->widthBox->isEnabled());
    editor->addressEdit->setText(QStringLiteral("127.0.0.1:9101"));
    editor->widthBox->setValue(384);
    editor->okButton->click();
    // Column 2 shows the address, now with the changed port.
    EXPECT_EQ(row(*list->printerTable, 1).value(2), QStringLiteral("127.0.0.1:9101"));

    {
        // The first removal is answered with Cancel to show that the confirmation guards the row.
        // The answerer is scoped to this block so the save below gets a fresh one.
        DialogAnswerer answerer(QMessageBox::Cancel);
        select(*list, 2);
        list->removeButton->click();
        EXPECT_EQ(answerer.texts(), QStringList{QStringLiteral("确定删除打印机“吧台”吗？")});
        EXPECT_EQ(list->printerTable->topLevelItemCount(), 3) << "Cancel keeps it";
        answerer.setButton(QMessageBox::Ok);
        list->removeButton->click();
        EXPECT_EQ(list->printerTable->topLevelItemCount(), 2);
    }
    // Edits live only in the window until Save is pressed, so the file still holds no printers.
    EXPECT_TRUE(receipt::loadNamedPrinters().empty()) << "nothing is written before 保存";

    // The default answerer accepts the success notice that Save shows.
    DialogAnswerer answerer;
    list->saveButton->click();
    EXPECT_EQ(answerer.texts(), QStringList{QStringLiteral("保存成功")});
    EXPECT_EQ(answerer.first().title, QStringLiteral("友情提示"));

    NamedPrinter counter;
    counter.name = QStringLiteral("收银");
    counter.systemPrinter = QStringLiteral("Receipt-PDF");
    NamedPrinter kitchen;
    kitchen.name = QStringLiteral("厨房");
    kitchen.connection = PrinterConnection::Tcp;
    kitchen.host = QStringLiteral("127.0.0.1");
    kitchen.port = 9101;
    kitchen.widthDots = 384;
    kitchen.cut = escpos::CutMode::Full;
    const std::vector<NamedPrinter> expected{counter, kitchen};
    EXPECT_EQ(receipt::loadNamedPrinters(), expected);
    // The saved hook fires exactly once, with the same list that was written.
    EXPECT_EQ(saved, std::vector<std::vector<NamedPrinter>>{expected})
        << "the shell is handed what was saved";
    QSettings file(m_path, QSettings::IniFormat);
    // The printers are written as a QSettings array whose indices start at 1, so the second
    // printer (kitchen) is "printers/2". Its address is stored as one "host:port" string.
    EXPECT_EQ(file.value(QStringLiteral("printers/size")).toInt(), 2);
    EXPECT_EQ(file.value(QStringLiteral("printers/2/address")).toString(), QStringLiteral("127.0.0.1:9101"));
    EXPECT_EQ(file.value(QStringLiteral("printers/2/cut")).toString(), QStringLiteral("full"));
    // The separate receipt printer key stored at the start survives the save.
    EXPECT_EQ(file.value(QStringLiteral("receipt/ReceiptPrinterName")).toString(),
              QStringLiteral("Receipt-PDF"));

    list->close();
    TForm_sett again(m_receiptSettings, nullptr);
    // A new settings window loads its list from the file, so this proves the save persisted.
    PrinterListWindow *reopened = openList(again);
    ASSERT_EQ(reopened->printerTable->topLevelItemCount(), 2);
    EXPECT_EQ(reopened->printers(), expected);
}

TEST_F(PrinterList, APrinterThatCannotBeUsedIsRefusedWithTheBox)
{
    TForm_sett window(m_receiptSettings, nullptr);
    PrinterListWindow *list = openList(window);
    addCounter(*list);
    // One printer already exists so that the "name taken" case can clash with "收银".
    ASSERT_EQ(list->printers().size(), 1u);

    struct Case {
        const char *name;
        std::function<void(PrinterEditDialog &)> fill;
        const char *box;
    };
    // Each case leaves exactly one thing wrong and names the notice text expected for it.
    const Case cases[] = {
        {"no name",
         [](PrinterEditDialog &e) { e.systemPrinterBox->setEditText(QStringLiteral("Receipt-PDF")); },
         "请输入打印机名称"},
        {"a name taken",
         [](PrinterEditDialog &e) {
             e.nameEdit->setText(QStringLiteral("收银"));
             e.systemPrinterBox->setEditText(QStringLiteral("Receipt-PDF"));
         },
         "已有名为“收银”的打印机"},
        {"no system printer", [](PrinterEditDialog &e) { e.nameEdit->setText(QStringLiteral("前台")); },
         "请选择系统打印机"},
        {"a port out of range",
         [](PrinterEditDialog &e) {
             e.nameEdit->setText(QStringLiteral("厨房"));
             chooseConnection(e, PrinterConnection::Tcp);
             // 70000 is above the largest port allowed by the message, 65535.
             e.addressEdit->setText(QStringLiteral("127.0.0.1:70000"));
         },
         "网络打印机的地址应写成“主机:端口”，端口在1到65535之间"},
        {"paper too narrow",
         [](PrinterEditDialog &e) {
             e.nameEdit->setText(QStringLiteral("厨房"));
             chooseConnection(e, PrinterConnection::Tcp);
             e.addressEdit->setText(QStringLiteral("127.0.0.1"));
             // 300 dots is below the 384 lower bound the message gives.
             e.widthBox->setValue(300);
         },
         "打印宽度应在384到832点之间"},
        {"no device",
         [](PrinterEditDialog &e) {
             e.nameEdit->setText(QStringLiteral("吧台"));
             chooseConnection(e, PrinterConnection::UsbDevice);
         },
         "请输入USB打印机的设备"},
        {"a font size that does not convert",
         [](PrinterEditDialog &e) {
             e.nameEdit->setText(QStringLiteral("前台"));
             e.systemPrinterBox->setEditText(QStringLiteral("Receipt-PDF"));
             // "10.5" is not a whole number, so the font size does not convert.
             e.fontSizeEdit->setText(QStringLiteral("10.5"));
         },
         "字体大小应为大于0的整数"},
    };
    for (const Case &c : cases) {
        PrinterEditDialog *editor = editorFrom(*list, list->addButton);
        ASSERT_NE(editor, nullptr) << c.name;
        c.fill(*editor);
        DialogAnswerer answerer;
        editor->okButton->click();
        // Exactly one box per refused OK: refusals are not stacked.
        ASSERT_EQ(answerer.seen().size(), 1) << c.name;
        const SeenDialog box = answerer.first();
        EXPECT_EQ(box.text, QString::fromUtf8(c.box)) << c.name;
        EXPECT_EQ(box.title, QStringLiteral("友情提示"));
        EXPECT_EQ(box.objectName, QStringLiteral("noticeBox"));
        EXPECT_EQ(box.buttons, QMessageBox::Ok);
        EXPECT_TRUE(editor->isVisible()) << c.name << ": the editor stays open to be corrected";
        editor->cancelButton->click();
        // Cancel discards the refused entry, so the list still holds only the first printer.
        EXPECT_EQ(list->printers().size(), 1u) << c.name;
    }
}

TEST_F(PrinterList, TheTestPageIsHandedToTheShellForTheSelectedPrinter)
{
    TForm_sett window(m_receiptSettings, nullptr);
    PrinterListWindow *list = openList(window);
    // The test page button stays disabled until setHooks supplies a test page hook.
    EXPECT_FALSE(list->testPageButton->isEnabled()) << "nothing to print with before the shell wires it";
    std::vector<NamedPrinter> tested;
    list->setHooks({[&](const NamedPrinter &printer) { tested.push_back(printer); }, nullptr});
    EXPECT_TRUE(list->testPageButton->isEnabled());
    addCounter(*list);

    // The selection is cleared so the button meets the case where no printer is selected.
    list->printerTable->clearSelection();
    {
        DialogAnswerer answerer;
        list->testPageButton->click();
        EXPECT_EQ(answerer.texts(), QStringList{QStringLiteral("请先选择打印机")});
    }
    EXPECT_TRUE(tested.empty());

    select(*list, 0);
    DialogAnswerer answerer;
    list->testPageButton->click();
    // With a printer selected no box appears and the hook is called once.
    EXPECT_TRUE(answerer.seen().isEmpty());
    ASSERT_EQ(tested.size(), 1u);
    // The printer was never saved, so the hook clearly gets the list's in-memory entry.
    EXPECT_EQ(tested.front(), list->printers().front()) << "the printer as the list holds it, saved or not";
}

TEST_F(PrinterList, ClosingWithChangesNotSavedAsksFirst)
{
    TForm_sett window(m_receiptSettings, nullptr);
    PrinterListWindow *list = openList(window);
    addCounter(*list);

    // Cancel is answered first, so the close must be refused and the window must stay visible.
    DialogAnswerer answerer(QMessageBox::Cancel);
    list->close();
    EXPECT_EQ(answerer.texts(), QStringList{QStringLiteral("打印机的修改尚未保存，确定关闭吗？")});
    EXPECT_TRUE(list->isVisible()) << "Cancel keeps the list open";
    answerer.setButton(QMessageBox::Ok);
    list->close();
    EXPECT_TRUE(list->isHidden());

    // Reopening from the same settings window reuses the same list object, which reloads the saved
    // printers; there are none, since nothing was saved.
    openList(window);
    EXPECT_EQ(list->printerTable->topLevelItemCount(), 0) << "the list shows the saved printers again";
}

} // namespace
