#pragma once

#include "pavlune/printing/named_printer.h"

#include <QDialog>
#include <vector>

class QComboBox;
class QLineEdit;
class QPushButton;
class QSpinBox;

// The dialog that adds or changes one named printer. It gives back only a printer the shell can
// use: "确定" on a field that will not do shows why in a notice box, and the dialog stays open.
class PrinterEditDialog : public QDialog
{
    Q_OBJECT
public:
    // others: the printers beside this one, whose names it may not take.
    PrinterEditDialog(const receipt::NamedPrinter &printer, std::vector<receipt::NamedPrinter> others,
                      QWidget *parent);

    // The printer as the fields stand; only the fields of its connection are kept.
    receipt::NamedPrinter printer() const;

    void accept() override;

    QLineEdit *nameEdit;
    QComboBox *connectionBox;    // 系统打印机, 网络热敏打印机, USB热敏打印机
    QComboBox *systemPrinterBox; // the installed printers; a name may be typed
    QLineEdit *addressEdit;      // host:port
    QLineEdit *deviceEdit;
    QLineEdit *columnStopsEdit;
    QLineEdit *topMarginEdit;
    QLineEdit *lineSpacingEdit;
    QLineEdit *fontSizeEdit;
    QSpinBox *dpiBox;
    QSpinBox *widthBox;
    QComboBox *cutBox; // 全切, 半切, 不切
    QComboBox *drawerPinBox;
    QSpinBox *drawerPulseBox;
    QSpinBox *drawerPauseBox;
    QPushButton *okButton;
    QPushButton *cancelButton;

private:
    receipt::PrinterConnection connection() const;
    void showConnectionFields();
    QString problem() const;

    std::vector<receipt::NamedPrinter> m_others;
};
