/*
 * Tests the receipt settings window: where its controls stand and how they look, its tab order,
 * closing that only hides it, centring on a parent, and saving to and reading from an INI file.
 * Each test points PAVLUNE_SETTINGS_FILE at a file in its own temporary folder, so nothing one
 * test saves is read by another. Tests that show the window need an X server.
 */
#include "layers/ui/flat_button.h"
#include "pavlune/printing/receipt_printer_settings.h"
#include "pavlune/printing/receipt_settings.h"
#include "pavlune/printing/settings_window.h"
#include "support/dialog_answerer.h"
#include "support/scoped_env.h"

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <optional>

namespace
{

class SettingsWindow : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_path = m_dir.filePath(QStringLiteral("pavlune.ini"));
        // The environment variable is set only in SetUp, once the temporary path is known.
        m_settingsFile.emplace("PAVLUNE_SETTINGS_FILE", m_path.toUtf8());
    }

    QTemporaryDir m_dir;
    QString m_path;
    std::optional<ScopedEnv> m_settingsFile;
    // The settings object handed to every window the test makes. Tests check that the windows
    // write into it.
    receipt::ReceiptPrinterSettings m_receiptSettings;
};

// A control's objectName and the rectangle it must have, relative to its own parent widget.
struct Place {
    const char *name;
    QRect geometry;
};

TEST_F(SettingsWindow, ControlsStandWhereTheLayoutPutsThem)
{
    TForm_sett window(m_receiptSettings, nullptr);
    // A new window starts hidden.
    EXPECT_TRUE(window.isHidden());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window)) << "no X server (run under xvfb-run)";
    EXPECT_EQ(window.windowTitle(), QStringLiteral("设置"));
    EXPECT_EQ(window.size(), QSize(730, 296));
    const Qt::WindowFlags flags = window.windowFlags();
    // Only a close button, with no minimise or maximise.
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);

    // Each rectangle is compared exactly, so moving a control by one pixel fails here.
    const Place places[] = {
        {"CnButton1", {9, 238, 122, 34}},
        {"Button9", {159, 238, 122, 34}},
        {"GroupBox1", {8, 8, 705, 201}},
        {"PrinterBox", {17, 32, 304, 24}},
        {"ColumnStopsEdit", {15, 97, 482, 24}},
        {"TopMarginEdit", {17, 160, 100, 24}},
        {"LineSpacingEdit", {155, 160, 100, 24}},
        {"FontSizeEdit", {295, 160, 100, 24}},
        {"CnButton3", {331, 238, 104, 34}},
        {"CnButton2", {477, 238, 122, 34}},
        {"ColumnStopsEditLabel", {15, 78, 296, 16}},
        {"TopMarginEditLabel", {17, 141, 60, 16}},
        {"LineSpacingEditLabel", {155, 141, 30, 16}},
        {"FontSizeEditLabel", {295, 141, 60, 16}},
        {"printersButton", {609, 238, 104, 34}},
    };
    for (const Place &place : places) {
        const QWidget *widget = window.findChild<QWidget *>(QLatin1String(place.name));
        ASSERT_NE(widget, nullptr) << place.name;
        EXPECT_EQ(widget->geometry(), place.geometry) << place.name;
    }

    struct Button {
        FlatButton *button;
        const char *caption;
        const char *colour;
        bool visible;
    };
    // The label test button exists but stays hidden, so its colour is not sampled.
    const Button buttons[] = {{window.saveButton, "保存设置", "#ff5722", true},
                              {window.receiptTestButton, "小票打印测试", "#009688", true},
                              {window.restoreDefaultsButton, "恢复初始值", "#ffb800", true},
                              {window.labelTestButton, "标签打印测试", "#009688", false},
                              {window.printersButton, "打印机管理", "#1e9fff", true}};
    // The window is rendered once. Each visible button's colour is read 3 px inside its top-left
    // corner, clear of its border.
    const QImage image = window.grab().toImage();
    for (const Button &b : buttons) {
        EXPECT_EQ(b.button->text(), QString::fromUtf8(b.caption));
        EXPECT_EQ(b.button->font().pixelSize(), 11);
        EXPECT_EQ(b.button->isVisible(), b.visible) << b.caption;
        if (b.visible) {
            EXPECT_EQ(image.pixelColor(b.button->geometry().topLeft() + QPoint(3, 3)).name(),
                      QLatin1String(b.colour))
                << b.caption;
        }
    }
    EXPECT_EQ(window.printerGroup->title(), QStringLiteral("小票打印机设置"));
    EXPECT_EQ(window.printerGroup->font().pixelSize(), 13);
    EXPECT_EQ(window.font().pixelSize(), 11);
    EXPECT_EQ(window.findChild<QLabel *>(QStringLiteral("ColumnStopsEditLabel"))->text(),
              QStringLiteral("列间的距离坐标（从0开始，以英文,号隔开）"));
    EXPECT_EQ(window.findChild<QLabel *>(QStringLiteral("TopMarginEditLabel"))->text(),
              QStringLiteral("顶部距离"));
    EXPECT_EQ(window.findChild<QLabel *>(QStringLiteral("LineSpacingEditLabel"))->text(),
              QStringLiteral("行距"));
    EXPECT_EQ(window.findChild<QLabel *>(QStringLiteral("FontSizeEditLabel"))->text(),
              QStringLiteral("字体大小"));
    EXPECT_EQ(window.FontSizeEdit->font().pixelSize(), 13);
}

TEST_F(SettingsWindow, StartsWithTheDefaultsAndTheInstalledPrinters)
{
    TForm_sett window(m_receiptSettings, nullptr);
    // A fresh settings file gives the default texts, including the column stops shown below.
    EXPECT_EQ(window.settingsTexts(), receipt::ReceiptSettingsTexts::defaults());
    EXPECT_EQ(window.ColumnStopsEdit->text(), QStringLiteral("0.00,3.80,5.00,5.8"));
    // The box is editable and shows the placeholder text until a printer is chosen.
    EXPECT_TRUE(window.PrinterBox->isEditable());
    EXPECT_EQ(window.PrinterBox->currentText(), QStringLiteral("请选择打印机"));
    // The list comes from the installed CUPS queues, so this check needs that queue running.
    EXPECT_GE(window.PrinterBox->findText(QStringLiteral("Receipt-PDF")), 0)
        << "the CUPS queue Receipt-PDF is missing from the list: start it with scripts/cups.sh";
    // Opening the window sets no printer name.
    EXPECT_TRUE(m_receiptSettings.printerName().isEmpty());
}

TEST_F(SettingsWindow, TabGoesThroughTheControlsInOrder)
{
    TForm_sett window(m_receiptSettings, nullptr);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window)) << "no X server (run under xvfb-run)";
    // Xvfb has no window manager to activate the window.
    QApplication::setActiveWindow(&window);
    // Starting from the save button, each Tab must move to the next control in the list, and the
    // last Tab wraps back to the save button.
    window.saveButton->setFocus();
    const QWidget *expected[] = {window.receiptTestButton,     window.ColumnStopsEdit, window.TopMarginEdit,
                                 window.LineSpacingEdit,       window.FontSizeEdit,    window.PrinterBox,
                                 window.restoreDefaultsButton, window.printersButton,  window.saveButton};
    for (const QWidget *next : expected) {
        // Tab goes to whichever widget has focus now, so one wrong step also throws off the later
        // ones.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        const QWidget *focus = QApplication::focusWidget();
        EXPECT_EQ(focus, next) << "focus on " << (focus ? focus->objectName().toStdString() : "nothing")
                               << " instead of " << next->objectName().toStdString();
    }
}

TEST_F(SettingsWindow, ClosingOnlyHidesAndShowingCentresOnTheMainWindow)
{
    QWidget mainWindow;
    mainWindow.setGeometry(100, 80, 1100, 600);
    mainWindow.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&mainWindow)) << "no X server (run under xvfb-run)";
    // Made on the heap with a parent, so the QPointer can show whether closing deleted it.
    auto *window = new TForm_sett(m_receiptSettings, &mainWindow);
    QPointer<TForm_sett> alive(window);
    window->FontSizeEdit->setText(QStringLiteral("12"));
    // Editing a field changes the shared settings at once, without saving.
    EXPECT_EQ(m_receiptSettings.texts().fontSize, QStringLiteral("12"))
        << "the next job prints with it, unsaved";
    window->showCentredOn(&mainWindow);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    // The window is not modal, so the main window stays enabled.
    EXPECT_TRUE(mainWindow.isEnabled()) << "the main window stays usable";
    // The two centres may differ by at most 40 px of Manhattan distance.
    EXPECT_LE((window->frameGeometry().center() - mainWindow.frameGeometry().center()).manhattanLength(), 40);
    window->close();
    // Processes pending events, so a deletion that close had scheduled would already have
    // happened.
    QApplication::processEvents();
    ASSERT_FALSE(alive.isNull());
    EXPECT_TRUE(window->isHidden());
    EXPECT_EQ(window->FontSizeEdit->text(), QStringLiteral("12"));
}

TEST_F(SettingsWindow, SavedSettingsComeBackAtTheNextStart)
{
    {
        // The block ends this window's life before the file is read.
        TForm_sett window(m_receiptSettings, nullptr);
        // Blanks around the name are dropped when saving, so "  Receipt-PDF " is saved as
        // "Receipt-PDF".
        window.PrinterBox->setEditText(QStringLiteral("  Receipt-PDF "));
        window.ColumnStopsEdit->setText(QStringLiteral("0,2,4,6,7"));
        window.TopMarginEdit->setText(QStringLiteral("0.3"));
        window.LineSpacingEdit->setText(QStringLiteral("0.6"));
        window.FontSizeEdit->setText(QStringLiteral("12"));
        // The answerer collects the texts of the boxes the save shows. Exactly one box is
        // expected: the success notice.
        DialogAnswerer answerer;
        window.saveButton->click();
        EXPECT_EQ(answerer.texts(), QStringList{QStringLiteral("保存成功")});
        EXPECT_EQ(m_receiptSettings.printerName(), QStringLiteral("Receipt-PDF"));
    }
    QSettings file(m_path, QSettings::IniFormat);
    EXPECT_EQ(file.value(QStringLiteral("receipt/ReceiptPrinterName")).toString(),
              QStringLiteral("Receipt-PDF"));
    EXPECT_EQ(file.value(QStringLiteral("receipt/ColumnStops")).toString(), QStringLiteral("0,2,4,6,7"));

    // A fresh settings object, so the second window can only get the values from the file.
    m_receiptSettings = receipt::ReceiptPrinterSettings();
    TForm_sett again(m_receiptSettings, nullptr);
    EXPECT_EQ(m_receiptSettings.printerName(), QStringLiteral("Receipt-PDF"));
    EXPECT_EQ(again.PrinterBox->currentText(), QStringLiteral("Receipt-PDF"));
    const receipt::ReceiptSettingsTexts saved{QStringLiteral("0,2,4,6,7"), QStringLiteral("0.3"),
                                              QStringLiteral("0.6"), QStringLiteral("12")};
    EXPECT_EQ(again.settingsTexts(), saved);
    EXPECT_EQ(m_receiptSettings.texts(), saved) << "printing reads what the window read";

    // Restoring defaults changes only the window. The file still holds the saved texts.
    again.restoreDefaultsButton->click();
    EXPECT_EQ(again.settingsTexts(), receipt::ReceiptSettingsTexts::defaults());
    EXPECT_EQ(receipt::loadReceiptSettings().texts, saved)
        << "restoring the initial values does not save them";
}

TEST_F(SettingsWindow, TextsThatDoNotConvertAreNotSaved)
{
    TForm_sett window(m_receiptSettings, nullptr);
    window.PrinterBox->setEditText(QStringLiteral("Receipt-PDF"));
    // "10.5" is not an integer font size, so the save must stop with a message.
    window.FontSizeEdit->setText(QStringLiteral("10.5"));
    DialogAnswerer answerer;
    window.saveButton->click();
    EXPECT_EQ(answerer.texts(),
              QStringList{QStringLiteral("'10.5' is not a valid integer value for the font size")});
    // Nothing is written, and the valid printer name is not applied either.
    EXPECT_FALSE(QFileInfo::exists(m_path));
    EXPECT_TRUE(m_receiptSettings.printerName().isEmpty());
}

} // namespace
