#pragma once

#include <QDialog>
#include <QPointer>
#include <QString>

namespace cef79
{
// A page's alert, confirm or prompt. Chromium waits for the answer inside the page's dialog
// call, so the dialog runs an event loop of its own there; it is shown without modality so that
// no window of the shell is blocked meanwhile (a modal box would swallow the close box and
// Alt+F4 of the main window, and the tray's menu). It is answered as cancelled when it is
// cancelled from outside (its browser closing) or when the application's event loops end.
class PageDialog
{
public:
    enum class Kind { Alert, Confirm, Prompt };

    PageDialog(Kind kind, QWidget *parent, const QString &title, const QString &text,
               const QString &defaultValue);
    ~PageDialog();
    PageDialog(const PageDialog &) = delete;
    PageDialog &operator=(const PageDialog &) = delete;

    // Shows the dialog and waits for its answer: true for OK, with the prompt's text in *result.
    bool exec(QString *result);
    void cancel();

private:
    QPointer<QDialog> m_dialog;
};
} // namespace cef79
