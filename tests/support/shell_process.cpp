/*
 * Runs a copy of the built shell program from a private temporary folder and inspects it from
 * outside through /proc and X11. The constructor copies the binaries and prepares an environment
 * with a recording xdg-open first on PATH and a private XDG_RUNTIME_DIR. setEnvironment,
 * unsetEnvironment and setFileSizeLimit adjust this before start() applies it. The wait methods
 * poll with waitUntil, the process queries walk /proc parent links, and the destructor kills the
 * shell, its descendants and programs still running from the folder.
 */
#include "support/shell_process.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#ifndef TEST_DIST_DIR
#error "TEST_DIST_DIR must name the built program folder"
#endif

namespace
{

bool copyFile(const QString &from, const QString &to)
{
    // Creates the target folder and removes any old file first, because QFile::copy does not
    // overwrite.
    QDir().mkpath(QFileInfo(to).absolutePath());
    QFile::remove(to);
    return QFile::copy(from, to);
}

QByteArray readProcFile(qint64 pid, const char *name)
{
    QFile file(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(name)));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

qint64 parentOf(qint64 pid)
{
    const QByteArray stat = readProcFile(pid, "stat");
    // The command name in parentheses may contain spaces, so parsing starts after the last ')'.
    // The rest reads like "S 1234 …", where field 1 is the parent id. Returns 0 when the process
    // is gone.
    const int close = stat.lastIndexOf(')');
    if (close < 0)
        return 0;
    const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() : 0;
}

} // namespace

ShellProcess::ShellProcess(Runtime runtime) : m_environment(QProcessEnvironment::systemEnvironment())
{
    m_folder = m_dir.path() + QLatin1Char('/');
    const QString dist = QStringLiteral(TEST_DIST_DIR) + QLatin1Char('/');
    // A missing binary is reported to gtest, but construction goes on, so the test fails and the
    // destructor still runs.
    if (!copyFile(dist + QStringLiteral("pavlune.exe"), m_folder + QStringLiteral("pavlune.exe")))
        ADD_FAILURE() << "the built pavlune.exe is missing in " << TEST_DIST_DIR;
    QFile::setPermissions(m_folder + QStringLiteral("pavlune.exe"), QFile::ReadOwner | QFile::WriteOwner |
                                                                        QFile::ExeOwner | QFile::ExeGroup |
                                                                        QFile::ExeOther);
    if (runtime == Runtime::Present &&
        !copyFile(dist + QStringLiteral("cef79/libcef.dll"), m_folder + QStringLiteral("cef79/libcef.dll")))
        ADD_FAILURE() << "the built browser runtime cef79/libcef.dll is missing in " << TEST_DIST_DIR;
    // Qt's desktop services start xdg-open when it is on PATH: first on PATH, this one records.
    const QString opener = m_openerDir.filePath(QStringLiteral("xdg-open"));
    QFile script(opener);
    if (script.open(QIODevice::WriteOnly)) {
        // The script appends its arguments as one line to the opened file, which openedAddresses
        // reads back.
        script.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$*\" >> '%1'\n")
                         .arg(m_openerDir.filePath(QStringLiteral("opened")))
                         .toUtf8());
        script.close();
    }
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Prepended, so this script is found before any system xdg-open.
    m_environment.insert(QStringLiteral("PATH"),
                         m_openerDir.path() + QLatin1Char(':') + m_environment.value(QStringLiteral("PATH")));
    m_environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtimeDir.path());
    // Chromium refuses its sandbox to root; the tests run as root in CI.
    if (::geteuid() == 0)
        m_environment.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
    m_process.setProcessChannelMode(QProcess::MergedChannels);
}

void ShellProcess::addKeeper()
{
    const QString keeper = m_folder + QStringLiteral("pavlune-keeper");
    if (!copyFile(QStringLiteral(TEST_DIST_DIR "/pavlune-keeper"), keeper))
        ADD_FAILURE() << "the built pavlune-keeper is missing in " << TEST_DIST_DIR;
    QFile::setPermissions(keeper, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

ShellProcess::~ShellProcess()
{
    if (m_process.state() != QProcess::NotRunning) {
        // A test that failed half-way leaves the shell running: end it and its helpers.
        const QList<qint64> helpers = descendantPids();
        m_process.kill();
        m_process.waitForFinished(10000);
        for (qint64 helper : helpers)
            ::kill(static_cast<pid_t>(helper), SIGKILL);
    }
    // A keeper, and the shells it or an updater started from this folder, are no children.
    for (const QString &program : {QStringLiteral("pavlune-keeper"), QStringLiteral("pavlune.exe")}) {
        // Processes are matched by executable path within this folder, so programs started from
        // other tests' folders are left alone.
        for (qint64 other : programsRunning(program))
            ::kill(static_cast<pid_t>(other), SIGKILL);
    }
}

void ShellProcess::setEnvironment(const QString &name, const QString &value)
{
    m_environment.insert(name, value);
}

void ShellProcess::unsetEnvironment(const QString &name)
{
    m_environment.remove(name);
}

void ShellProcess::setFileSizeLimit(qint64 bytes)
{
    // Zero or negative clears the modifier, so the next start runs with no limit.
    if (bytes <= 0) {
        m_process.setChildProcessModifier({});
        return;
    }
    // The modifier runs in the child between fork and exec, so only the shell and what it starts
    // inherit the limit.
    m_process.setChildProcessModifier([bytes] {
        // Ignored, an oversized write fails with EFBIG instead of ending the process.
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{static_cast<rlim_t>(bytes), static_cast<rlim_t>(bytes)};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    });
}

void ShellProcess::start()
{
    m_process.setProcessEnvironment(m_environment);
    m_process.setWorkingDirectory(QDir::tempPath());
    m_process.start(m_folder + QStringLiteral("pavlune.exe"), {});
    // Failure is reported to gtest rather than returned; callers see it through running().
    if (!m_process.waitForStarted(10000))
        ADD_FAILURE() << "pavlune.exe did not start: " << m_process.errorString().toStdString();
}

qint64 ShellProcess::pid() const
{
    return m_process.processId();
}

bool ShellProcess::running() const
{
    return m_process.state() != QProcess::NotRunning;
}

QString ShellProcess::output() const
{
    // peek reads up to 1 MiB without consuming it, so repeated calls return everything buffered so
    // far. peek is non-const, hence the const_cast.
    return QString::fromLocal8Bit(const_cast<QProcess &>(m_process).peek(1 << 20));
}

x11::Window ShellProcess::waitForMainWindow(std::chrono::milliseconds timeout)
{
    x11::Window found = 0;
    waitUntil(
        [&] {
            for (x11::Window window : x11::visibleWindowsOf(pid())) {
                // The first visible window at least 1000 pixels wide counts as the main window,
                // which skips smaller windows of the same process.
                if (x11::geometry(window).width() >= 1000) {
                    found = window;
                    return true;
                }
            }
            // Stops waiting once the process has ended, so an exit before the window appears
            // returns 0 without using the whole timeout.
            return !running();
        },
        timeout);
    return found;
}

int ShellProcess::waitForExit(std::chrono::milliseconds timeout)
{
    waitUntil([&] { return !running(); }, timeout);
    // Returns -1 for a process still running or one that did not exit normally; otherwise returns
    // its exit code.
    if (running())
        return -1;
    return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
}

int ShellProcess::closeAndWait(std::chrono::milliseconds timeout)
{
    // As a user would, ask again now and then: a request that reaches the window while it is
    // being mapped again can go unseen on a desktop without a window manager.
    QElapsedTimer clock;
    clock.start();
    // Each round sends a close request to every visible window and waits up to 5 s; with the 60 s
    // default, that allows about twelve rounds.
    while (running() && clock.elapsed() < timeout.count()) {
        for (x11::Window window : x11::visibleWindowsOf(pid()))
            x11::requestClose(window);
        waitUntil([&] { return !running(); }, std::chrono::milliseconds(5000));
    }
    return waitForExit(std::chrono::milliseconds(0));
}

QList<qint64> ShellProcess::descendantPids() const
{
    QList<qint64> pids;
    const qint64 root = pid();
    if (root <= 0)
        return pids;
    for (const QFileInfo &entry :
         QDir(QStringLiteral("/proc")).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool isPid = false;
        const qint64 candidate = entry.fileName().toLongLong(&isPid);
        if (!isPid || candidate == root)
            continue;
        // Climbs parent links until pid 1 or a vanished process (0), so grandchildren and deeper
        // descendants count too.
        for (qint64 parent = parentOf(candidate); parent > 1; parent = parentOf(parent)) {
            if (parent == root) {
                pids << candidate;
                break;
            }
        }
    }
    return pids;
}

QList<qint64> ShellProcess::programsRunning(const QString &name) const
{
    QList<qint64> pids;
    // canonicalFilePath resolves symlinks to compare with /proc/<pid>/exe. It is empty when the
    // file does not exist, and then nothing matches.
    const QString program = QFileInfo(m_folder + name).canonicalFilePath();
    for (const QFileInfo &entry :
         QDir(QStringLiteral("/proc")).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool isPid = false;
        const qint64 candidate = entry.fileName().toLongLong(&isPid);
        if (!isPid || program.isEmpty() ||
            QFile::symLinkTarget(entry.filePath() + QStringLiteral("/exe")) != program)
            continue;
        // Processes carrying a --type= argument are the browser runtime's helpers running the same
        // executable, and they are left out.
        if (!readProcFile(candidate, "cmdline").contains("--type="))
            pids << candidate;
    }
    return pids;
}

QStringList ShellProcess::descendantCommandLines() const
{
    QStringList lines;
    for (qint64 helper : descendantPids()) {
        QByteArray commandLine = readProcFile(helper, "cmdline");
        commandLine.replace('\0', ' ');
        lines << QString::fromLocal8Bit(commandLine.trimmed());
    }
    return lines;
}

// Chromium's zygote forks the renderers, which keep its command line: a renderer is a process
// started with --type=renderer, or a "zygote" whose parent is the zygote.
QList<qint64> ShellProcess::rendererPids() const
{
    const auto typeOf = [](qint64 pid) {
        for (const QByteArray &argument : readProcFile(pid, "cmdline").split('\0')) {
            if (argument.startsWith("--type="))
                return argument.mid(7);
        }
        return QByteArray();
    };
    QList<qint64> renderers;
    for (qint64 helper : descendantPids()) {
        const QByteArray type = typeOf(helper);
        // A zygote child keeps the zygote's command line, so only a zygote parent marks it as a
        // renderer.
        if (type == "renderer" || (type == "zygote" && typeOf(parentOf(helper)) == "zygote"))
            renderers << helper;
    }
    return renderers;
}

QStringList ShellProcess::openedAddresses() const
{
    QFile opened(m_openerDir.filePath(QStringLiteral("opened")));
    if (!opened.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(opened.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

void pressKey(const QString &keys)
{
    QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), keys});
}

void clickInto(x11::Window window, int x, int y)
{
    const QRect frame = x11::geometry(window);
    // Converts window-relative coordinates to screen coordinates using the window's origin, then
    // xdotool moves the pointer and clicks button 1.
    QProcess::execute(QStringLiteral("xdotool"),
                      {QStringLiteral("mousemove"), QString::number(frame.x() + x),
                       QString::number(frame.y() + y), QStringLiteral("click"), QStringLiteral("1")});
}
