#pragma once

#include <QApplication>

// The windowing application object. Qt's own texts follow the system's language, and every dialog
// is at least as wide as its caption. An error that a handler lets escape is caught where Qt
// dispatches the event and shown with its text in the standard error box; the program goes on.
class Application : public QApplication
{
    Q_OBJECT
public:
    Application(int &argc, char **argv);

    bool notify(QObject *receiver, QEvent *event) override;

    // The application title: the executable's file name without its extension, the first letter
    // upper case and the rest lower case ("pavlune.exe" gives "Pavlune").
    static QString title(const QString &executablePath);

    // The standard error box: the application title as caption, the error's text, an OK button.
    static void showError(const QString &text);
};
