#pragma once

#include "pavlune/printing/receipt_printer_settings.h"
#include "support/dialog_answerer.h"
#include "support/scoped_env.h"
#include "support/test_files.h"
#include "support/test_http_server.h"
#include "support/wait_until.h"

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
    ScopedEnv m_manifestHost{"PAVLUNE_MANIFEST_HOST", m_server.host().toUtf8()};
    receipt::ReceiptPrinterSettings m_receiptSettings;
    std::unique_ptr<TForm_main> m_window;
};

// Lets the event loop run for a while (for checks that something did not happen).
void settle(int ms = 500);

// An executable shell script that appends one line per start to log: its own path, then each
// argument, separated by '|'.
void writeRecorder(const QString &path, const QString &log);
