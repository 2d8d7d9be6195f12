/*
 * Builds the shell's dialogs on QMessageBox. The plain message takes its title from the
 * executable's name, and the other boxes share one fixed caption. Every box except openNotice runs
 * modally through exec and returns when the user answers. openNotice opens a window-modal box that
 * deletes itself on close.
 */
#include "pavlune/window/message_boxes.h"

#include "layers/ui/application.h"

#include <QCoreApplication>
#include <QMessageBox>

namespace message_boxes
{

namespace
{
const QString boxCaption = QStringLiteral("友情提示");
}

QString plainMessageTitle(const QString &executablePath)
{
    return Application::title(executablePath);
}

void showPlainMessage(QWidget *parent, const QString &text)
{
    QMessageBox box(QMessageBox::NoIcon, plainMessageTitle(QCoreApplication::applicationFilePath()), text,
                    QMessageBox::Ok, parent);
    box.setObjectName(QStringLiteral("plainMessage"));
    box.exec();
}

bool askQuestion(QWidget *parent, const QString &text)
{
    QMessageBox box(QMessageBox::NoIcon, boxCaption, text, QMessageBox::Ok | QMessageBox::Cancel, parent);
    box.setObjectName(QStringLiteral("questionBox"));
    // Closing the box any other way, such as with Escape, does not return Ok, so it counts as a
    // refusal.
    return box.exec() == QMessageBox::Ok;
}

void showNotice(QWidget *parent, const QString &text)
{
    QMessageBox box(QMessageBox::Information, boxCaption, text, QMessageBox::Ok, parent);
    box.setObjectName(QStringLiteral("noticeBox"));
    box.exec();
}

void openNotice(QWidget *parent, const QString &text)
{
    auto *box = new QMessageBox(QMessageBox::Information, boxCaption, text, QMessageBox::Ok, parent);
    box->setObjectName(QStringLiteral("noticeBox"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

} // namespace message_boxes
