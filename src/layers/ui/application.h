#pragma once

#include <QApplication>

// The windowing application object. An error that a handler lets escape is caught where Qt
// dispatches the event and shown with its text in the standard error box; the program goes on.
class Application : public QApplication
{
    Q_OBJECT
public:
    Application(int &argc, char **argv);

    bool notify(QObject *receiver, QEvent *event) override;

    // The standard error box: the program's name as caption, the error's text, an OK button.
    static void showError(const QString &text);
};
