#pragma once

#include "pavlune/printing/receipt_parameters.h"
#include "pavlune/printing/receipt_printer_settings.h"

#include <QWidget>

class FlatButton;
class PrinterListWindow;
class QComboBox;
class QGroupBox;
class QLineEdit;

// The receipt printer settings window "设置". Created hidden with the main window as its owner; it
// stays above the main window without blocking it, and closing it only hides it, so its edit boxes
// keep the texts that every print job reads. It keeps the shell's receipt printer settings
// current: the edit boxes' texts as they are typed, the printer once it is saved.
class TForm_sett : public QWidget
{
    Q_OBJECT
public:
    TForm_sett(receipt::ReceiptPrinterSettings &settings, QWidget *owner);

    // Places the window centred on the main window and shows it without blocking it.
    void showCentredOn(QWidget *mainWindow);

    // The four layout texts as the edit boxes hold them now, saved or not.
    receipt::ReceiptSettingsTexts settingsTexts() const;

    FlatButton *saveButton;            // CnButton1 "保存设置"
    FlatButton *receiptTestButton;     // Button9 "小票打印测试"
    QGroupBox *printerGroup;           // GroupBox1 "小票打印机设置"
    QComboBox *PrinterBox;             // the printer, chosen or typed
    QLineEdit *ColumnStopsEdit;        // column stops in cm, comma-separated
    QLineEdit *TopMarginEdit;          // top margin in cm
    QLineEdit *LineSpacingEdit;        // line spacing in cm
    QLineEdit *FontSizeEdit;           // base font size in points
    FlatButton *restoreDefaultsButton; // CnButton3 "恢复初始值"
    FlatButton *labelTestButton;       // CnButton2 "标签打印测试", hidden
    FlatButton *printersButton;        // "打印机管理"
    PrinterListWindow *printerList;    // opened by printersButton; the shell gives it its hooks

public Q_SLOTS:
    void CnButton1Click();
    void Button9Click();
    void CnButton3Click();
    void CnButton2Click();
    void openPrinterList();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void FormCreate();
    void FormShow();
    void setSettingsTexts(const receipt::ReceiptSettingsTexts &texts);
    QString chosenPrinter() const;
    void printSample(const QString &jobText);

    receipt::ReceiptPrinterSettings &m_settings;
};

// The settings window of the running shell, as the entry created it right after the main window
// (the entry hands it to the main window; nothing else reads this).
extern TForm_sett *Form_sett;
