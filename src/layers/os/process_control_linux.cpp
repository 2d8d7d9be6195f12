#include "layers/os/process_control.h"

#include "layers/os/command_line.h"
#include "layers/os/process_name.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace os
{

namespace
{

// The program as the system would find it for a command line: a name with a slash as a path,
// anything else through PATH. Empty when nothing executable is there.
QString resolveProgram(const QString &program)
{
    if (program.contains(u'/')) {
        const QFileInfo info(program);
        return info.isFile() && info.isExecutable() ? info.absoluteFilePath() : QString();
    }
    return QStandardPaths::findExecutable(program);
}

// Runs in the forked child of a threaded process: only async-signal-safe calls until exec.
[[noreturn]] void execDetached(int nullDevice, const char *path, char *const *argv)
{
    if (setsid() < 0)
        _exit(127);
    const pid_t grandchild = fork();
    if (grandchild != 0)
        _exit(grandchild < 0 ? 127 : 0);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // Ignored signals stay ignored across exec; the program gets the usual defaults.
    struct sigaction defaults {
    };
    defaults.sa_handler = SIG_DFL;
    for (int signal = 1; signal < NSIG; ++signal)
        sigaction(signal, &defaults, nullptr);
    for (int stream = 0; stream < 3; ++stream) {
        if (dup2(nullDevice, stream) < 0)
            _exit(127);
    }
    // Handles of ours (sockets, files) must not live on in the program.
    syscall(SYS_close_range, 3u, ~0u, 0u);
    execve(path, argv, environ);
    _exit(127);
}

QStringList procEntries()
{
    return QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
}

QString readSmallFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return {};
    return QFile::decodeName(file.read(4096));
}

ProcessNames processNames(const QString &pid)
{
    const QString base = QStringLiteral("/proc/") + pid;
    ProcessNames names;
    names.executablePath = QFile::symLinkTarget(base + QStringLiteral("/exe"));
    names.commandName = readSmallFile(base + QStringLiteral("/comm"));
    if (names.commandName.endsWith(u'\n'))
        names.commandName.chop(1);
    const QString commandLine = readSmallFile(base + QStringLiteral("/cmdline"));
    names.firstArgument = commandLine.left(commandLine.indexOf(QChar(0)));
    return names;
}

} // namespace

void runHidden(const QString &commandLine)
{
    const int nullDevice = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (nullDevice < 0)
        throw std::runtime_error(std::strerror(errno));

    const QStringList tokens = splitCommandLine(commandLine);
    const QString path = tokens.isEmpty() ? QString() : resolveProgram(tokens.first());
    if (path.isEmpty()) {
        ::close(nullDevice);
        return;
    }

    // Everything the child needs is prepared here: after fork it may not allocate.
    const QByteArray encodedPath = QFile::encodeName(path);
    std::vector<QByteArray> encoded;
    for (const QString &token : tokens)
        encoded.push_back(token.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &token : encoded)
        argv.push_back(token.data());
    argv.push_back(nullptr);

    const pid_t child = fork();
    if (child == 0)
        execDetached(nullDevice, encodedPath.constData(), argv.data());
    ::close(nullDevice);
    if (child > 0) {
        // The first child leaves at once; reaping it leaves no zombie, and the program it
        // started belongs to the system from then on.
        int status = 0;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }
}

void endProcess(const QString &exeName)
{
    const QString self = QString::number(getpid());
    for (const QString &entry : procEntries()) {
        bool isPid = false;
        const int pid = entry.toInt(&isPid);
        if (!isPid || pid <= 0 || entry == self)
            continue;
        if (processMatches(processNames(entry), exeName))
            ::kill(pid, SIGKILL);
    }
}

bool startProgram(const QString &path, const QStringList &arguments, const QString &workingFolder)
{
    QProcess process;
    process.setProgram(path);
    process.setArguments(arguments);
    process.setWorkingDirectory(workingFolder);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    return process.startDetached();
}

} // namespace os
