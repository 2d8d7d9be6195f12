#pragma once

#include "pavlune/printing/named_printer.h"

#include <QWidget>
#include <functional>
#include <vector>

class FlatButton;
class QTreeWidget;

namespace receipt
{

// What the printer list asks of the shell, on the window thread. The window prints nothing
// itself: the shell hands the printer to its print queues.
struct PrinterListHooks {
    std::function<void(const NamedPrinter &printer)> printTestPage;
    std::function<void(const std::vector<NamedPrinter> &printers)> saved; // after they were written
};

} // namespace receipt

// "打印机管理": the named printers the page may print on, added, changed, tried and removed here
// and kept by "保存" in the settings file. Modeless; closing it only hides it, and it shows the
// saved list again when it is next opened.
class PrinterListWindow : public QWidget
{
    Q_OBJECT
public:
    explicit PrinterListWindow(QWidget *owner);

    void setHooks(receipt::PrinterListHooks hooks);

    // Shows the printers the settings file holds, centred on the given window; a list already
    // open keeps what it shows, changes included.
    void open(QWidget *centreOn);

    // The printers as the list shows them, saved or not.
    const std::vector<receipt::NamedPrinter> &printers() const { return m_printers; }

    QTreeWidget *printerTable; // name, connection, address
    FlatButton *addButton;
    FlatButton *editButton;
    FlatButton *removeButton;
    FlatButton *testPageButton;
    FlatButton *saveButton;

public Q_SLOTS:
    void addPrinter();
    void editPrinter();
    void removePrinter();
    void printTestPage();
    void savePrinters();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void showPrinters(int selectedRow);
    int selectedRow() const;
    std::vector<receipt::NamedPrinter> othersThan(int row) const;
    void openEditor(int row);

    std::vector<receipt::NamedPrinter> m_printers;
    receipt::PrinterListHooks m_hooks;
    bool m_changed = false;
};
