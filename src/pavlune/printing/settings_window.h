#pragma once

#include "pavlune/printing/receipt_parameters.h"

#include <QWidget>

class FlatButton;
class QComboBox;
class QGroupBox;
class QLineEdit;

// The receipt printer settings window "设置". Created hidden with the main window as its owner; it
// stays above the main window without blocking it, and closing it only hides it, so its edit boxes
// keep the texts that every print job reads.
class TForm_sett : public QWidget
{
    Q_OBJECT
public:
    explicit TForm_sett(QWidget *owner);

    // Places the window centred on the main window and shows it without blocking it.
    void showCentredOn(QWidget *mainWindow);

    // The four layout texts as the edit boxes hold them now, saved or not.
    receipt::ReceiptSettingsTexts settingsTexts() const;

    FlatButton *CnButton1;
    FlatButton *Button9;
    QGroupBox *GroupBox1;
    QComboBox *PrinterBox;
    QLineEdit *ColumnStopsEdit;
    QLineEdit *TopMarginEdit;
    QLineEdit *LineSpacingEdit;
    QLineEdit *FontSizeEdit;
    FlatButton *CnButton3;
    FlatButton *CnButton2;

public Q_SLOTS:
    void CnButton1Click();
    void Button9Click();
    void CnButton3Click();
    void CnButton2Click();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void FormCreate();
    void FormShow();
    void setSettingsTexts(const receipt::ReceiptSettingsTexts &texts);
    QString chosenPrinter() const;
    void printSample(const QString &jobText);
};

// The settings window of the running shell; the entry creates it right after the main window.
extern TForm_sett *Form_sett;
