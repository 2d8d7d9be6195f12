/*
 * Wraps a page dialog: a QInputDialog for prompts, or an information QMessageBox with Ok (plus
 * Cancel for confirms), shown without modality. exec spins a local event loop until the dialog
 * finishes or is destroyed, then reads the answer; cancel rejects the dialog, which ends that loop
 * as cancelled.
 */
#include "runtime/cef79/page_dialog.h"

#include <QEventLoop>
#include <QInputDialog>
#include <QMessageBox>

namespace cef79
{
PageDialog::PageDialog(Kind kind, QWidget *parent, const QString &title, const QString &text,
                       const QString &defaultValue)
{
    if (kind == Kind::Prompt) {
        auto *input = new QInputDialog(parent);
        input->setLabelText(text);
        input->setTextValue(defaultValue);
        m_dialog = input;
    } else {
        m_dialog = new QMessageBox(
            QMessageBox::Information, title, text,
            kind == Kind::Alert ? QMessageBox::Ok : QMessageBox::Ok | QMessageBox::Cancel, parent);
    }
    m_dialog->setWindowTitle(title);
    m_dialog->setWindowModality(Qt::NonModal);
}

PageDialog::~PageDialog()
{
    delete m_dialog;
}

bool PageDialog::exec(QString *result)
{
    QEventLoop loop;
    QObject::connect(m_dialog, &QDialog::finished, &loop, &QEventLoop::quit);
    // If the dialog is deleted along with its parent, the QPointer turns null and the check below
    // answers cancelled.
    QObject::connect(m_dialog, &QObject::destroyed, &loop, &QEventLoop::quit);
    m_dialog->show();
    // Returns at once, unanswered, when the application is already ending.
    loop.exec();
    if (!m_dialog)
        return false;
    if (auto *box = qobject_cast<QMessageBox *>(m_dialog)) {
        // A box closed from outside has no clicked button: cancelled.
        return box->clickedButton() && box->clickedButton() == box->button(QMessageBox::Ok);
    }
    // Only a prompt reaches this point, so the cast to QInputDialog holds.
    const bool accepted = m_dialog->result() == QDialog::Accepted;
    if (accepted && result)
        *result = static_cast<QInputDialog *>(m_dialog.data())->textValue();
    return accepted;
}

void PageDialog::cancel()
{
    if (m_dialog)
        m_dialog->reject();
}
} // namespace cef79
