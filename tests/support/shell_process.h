#pragma once

#include "support/wait_until.h"
#include "support/x11_windows.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>
#include <chrono>
#include <functional>

// A real pavlune.exe in a program folder of its own (a temporary copy of the built one), started
// against the test's servers on 127.0.0.1 and looked at from outside, as a user would.
class ShellProcess
{
public:
    enum class Runtime { Present, Absent };

    explicit ShellProcess(Runtime runtime = Runtime::Present);
    ~ShellProcess();

    const QString &programFolder() const { return m_folder; } // with trailing separator
    // The shell's user session as far as it is a folder: XDG_RUNTIME_DIR, one of its own by
    // default, so that the shells of tests running side by side each count as the only one. Two
    // shells are of one session when a test gives the second the first one's folder.
    QString runtimeFolder() const { return m_environment.value(QStringLiteral("XDG_RUNTIME_DIR")); }
    // Puts the built pavlune-keeper into the program folder, as the package does.
    void addKeeper();
    void setEnvironment(const QString &name, const QString &value);
    void unsetEnvironment(const QString &name);
    // From the next start on, no file the shell writes may grow beyond bytes (0: no limit): a
    // write past it fails as on a full disk.
    void setFileSizeLimit(qint64 bytes);
    void start();
    qint64 pid() const;

    // Waits until the main window is visible; its X window, or 0 on timeout.
    x11::Window waitForMainWindow(std::chrono::milliseconds timeout = std::chrono::seconds(60));
    // Requests the window to close and waits for the process to end; its exit code, or -1.
    int closeAndWait(std::chrono::milliseconds timeout = std::chrono::seconds(60));
    int waitForExit(std::chrono::milliseconds timeout = std::chrono::seconds(60));
    bool running() const;
    QString output() const; // what the process wrote to stdout and stderr so far

    // The running main processes (not the browser's helpers) of a program of this folder: the
    // shells, or the keepers, whoever started them.
    QList<qint64> programsRunning(const QString &name = QStringLiteral("pavlune.exe")) const;

    // Command lines of the processes whose parent chain leads to this shell.
    QStringList descendantCommandLines() const;
    // The ids of the runtime's renderer processes, which render the pages.
    QList<qint64> rendererPids() const;

    // What the shell asked the desktop to open (addresses for the system's browser, folders),
    // in order. The desktop's opener is a stand-in that only records: no test opens a real one.
    QStringList openedAddresses() const;

private:
    QList<qint64> descendantPids() const;

    QTemporaryDir m_dir;
    QTemporaryDir m_openerDir;
    QTemporaryDir m_runtimeDir;
    QString m_folder;
    QProcessEnvironment m_environment;
    QProcess m_process;
};

// Presses a key (xdotool key syntax, for example "F5" or "ctrl+F5") on the focused window.
void pressKey(const QString &keys);
// Clicks into the window at a point of its own.
void clickInto(x11::Window window, int x, int y);
