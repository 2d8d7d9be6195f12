#pragma once

#include <QString>

class QWidget;

// The shell's standard dialogs, each with an object name that tests look it up by.
namespace message_boxes
{

// The plain message dialog's title: the executable's file name without its extension, the first
// letter upper case and the rest lower case ("pavlune.exe" gives "Pavlune").
QString plainMessageTitle(const QString &executablePath);

// The plain message dialog ("plainMessage"): the text, one OK button, no icon, the title above.
void showPlainMessage(QWidget *parent, const QString &text);

// The question box ("questionBox"): caption "友情提示", OK and Cancel, no icon. True on OK only.
bool askQuestion(QWidget *parent, const QString &text);

// The notice box ("noticeBox"): caption "友情提示", the information icon, one OK button.
void showNotice(QWidget *parent, const QString &text);
// The same box, opened without waiting for it: the caller's flow goes on while it is up.
void openNotice(QWidget *parent, const QString &text);

} // namespace message_boxes
