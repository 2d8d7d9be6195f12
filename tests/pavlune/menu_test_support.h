#pragma once

#include "support/wait_until.h"

#include "support/test_http_server.h"

#include <QByteArray>
#include <QMessageBox>
#include <QString>
#include <QTemporaryDir>
#include <functional>
#include <memory>

class TForm_main;

// A program folder with the browser runtime's marker file (so that the show sequence takes the
// browser start, which needs no servers), a launch-manifest server on 127.0.0.1 and the main
// window over both.
class ShellFixture
{
public:
    ShellFixture();
    ~ShellFixture();

    // Serves the manifest and creates the window, which fetches it.
    TForm_main &createWindow(const QByteArray &manifest);

    TForm_main &window() { return *m_window; }
    TestHttpServer &server() { return m_server; }
    // The program folder with its trailing separator.
    QString folder() const;
    QString manifestPath() const;

private:
    QTemporaryDir m_dir;
    TestHttpServer m_server;
    std::unique_ptr<TForm_main> m_window;
};

// What a message box showed before it was answered.
struct SeenDialog {
    bool seen = false;
    QString objectName;
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
};

// Answers the next modal message box with the button and records it.
std::shared_ptr<SeenDialog> answerNextDialog(QMessageBox::StandardButton button);

// Processes events until the condition holds; false after the timeout.

// Lets the event loop run for a while (for checks that something did not happen).
void settle(int ms = 500);

// An executable shell script that appends one line per start to log: its own path, then each
// argument, separated by '|'.
void writeRecorder(const QString &path, const QString &log);
QStringList readLines(const QString &path);
