#pragma once

#include <QString>

class QWidget;

// The boxes of the printer windows, in the shell's own style (caption "友情提示") and with the
// object names the shell's boxes carry, so that they read and are answered alike.
namespace receipt
{

// The notice box ("noticeBox"): the information icon, one OK button.
void showPrinterNotice(QWidget *parent, const QString &text);

// The question box ("questionBox"): OK and Cancel, no icon. True on OK only.
bool askPrinterQuestion(QWidget *parent, const QString &text);

} // namespace receipt
