/*
 * Builds the printer windows' two message boxes on the stack. Each is run modally with exec, which
 * blocks in its own event loop until answered.
 */
#include "pavlune/printing/printer_boxes.h"

#include <QMessageBox>

namespace receipt
{

namespace
{
const QString boxCaption = QStringLiteral("友情提示");
}

void showPrinterNotice(QWidget *parent, const QString &text)
{
    QMessageBox box(QMessageBox::Information, boxCaption, text, QMessageBox::Ok, parent);
    box.setObjectName(QStringLiteral("noticeBox"));
    box.exec();
}

bool askPrinterQuestion(QWidget *parent, const QString &text)
{
    QMessageBox box(QMessageBox::NoIcon, boxCaption, text, QMessageBox::Ok | QMessageBox::Cancel, parent);
    box.setObjectName(QStringLiteral("questionBox"));
    // Cancel, Escape or closing the box all give false.
    return box.exec() == QMessageBox::Ok;
}

} // namespace receipt
