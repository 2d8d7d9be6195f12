/*
 * Runs the shell as a child process and starts it again after crashes or hangs. One poll waits on
 * a signalfd of the keeper's signals and on a datagram socket where the shell sends systemd notify
 * states. A run starts with a deadline of readyBound; each READY=1 or WATCHDOG=1 moves the
 * deadline to watchdogInterval from then, and a missed deadline aborts and then kills the shell.
 * keeper_rules judges how the run ended and picks the pause before the next start.
 */
#include "launcher/keeper.h"

#include "launcher/keeper_rules.h"
#include "layers/os/process_name.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <cerrno>
#include <csignal>
#include <poll.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{
Q_LOGGING_CATEGORY(lcKeeper, "quorvel.keeper")

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Scans /proc for any process whose executable link, comm name or first command-line argument
// os::processMatches takes for update.exe. A process that ends mid-scan just leaves its fields
// empty.
bool updaterRunning()
{
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool isPid = false;
        entry.toInt(&isPid);
        if (!isPid)
            continue;
        const QString base = QStringLiteral("/proc/") + entry;
        os::ProcessNames names;
        names.executablePath = QFile::symLinkTarget(base + QStringLiteral("/exe"));
        QFile comm(base + QStringLiteral("/comm"));
        if (comm.open(QIODevice::ReadOnly))
            names.commandName = QString::fromLocal8Bit(comm.readAll()).trimmed();
        QFile cmdline(base + QStringLiteral("/cmdline"));
        if (cmdline.open(QIODevice::ReadOnly))
            names.firstArgument = QString::fromLocal8Bit(cmdline.readAll().split('\0').value(0));
        if (os::processMatches(names, QStringLiteral("update.exe")))
            return true;
    }
    return false;
}

// The socket the shell pings, in the user's private runtime folder.
class NotifySocket
{
public:
    NotifySocket()
    {
        QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
        if (folder.isEmpty())
            folder = QDir::tempPath();
        // The path carries the keeper's pid, so two running keepers never share a socket. A stale
        // file of that name is removed first so that bind can succeed.
        m_path = QFile::encodeName(folder + QStringLiteral("/pavlune-keeper-%1.notify").arg(::getpid()));
        ::unlink(m_path.constData());
        m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // sun_path must hold the path and its terminating zero, hence >=. On any failure the path
        // is cleared, which runKeeper treats as a setup failure.
        if (m_fd < 0 || size_t(m_path.size()) >= sizeof(address.sun_path)) {
            m_path.clear();
            return;
        }
        std::memcpy(address.sun_path, m_path.constData(), m_path.size());
        if (::bind(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0)
            m_path.clear();
    }
    ~NotifySocket()
    {
        if (!m_path.isEmpty())
            ::unlink(m_path.constData());
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int fd() const { return m_fd; }
    const QByteArray &path() const { return m_path; }

    // The states in the datagrams waiting, one per line ("READY=1", "WATCHDOG=1").
    QList<QByteArray> read()
    {
        QList<QByteArray> states;
        char buffer[4096];
        ssize_t size;
        // The socket is non-blocking, so recv returns -1 once the queue is empty. Each datagram
        // may carry several newline-separated states.
        while ((size = ::recv(m_fd, buffer, sizeof(buffer), 0)) > 0)
            states += QByteArray(buffer, int(size)).split('\n');
        return states;
    }

private:
    QByteArray m_path;
    int m_fd = -1;
};

pid_t startShell(const std::vector<QByteArray> &command, const QByteArray &notifyPath,
                 const sigset_t &blocked)
{
    std::vector<char *> argv;
    for (const QByteArray &argument : command)
        argv.push_back(const_cast<char *>(argument.constData()));
    argv.push_back(nullptr);
    // WATCHDOG_USEC is the interval in microseconds: 30 s gives 30000000.
    const QByteArray watchdogUsec = QByteArray::number(qint64(
        std::chrono::duration_cast<std::chrono::microseconds>(keeper_rules::watchdogInterval).count()));
    const pid_t child = ::fork();
    // The parent returns the child's pid, or -1 when fork failed. The child inherits the blocked
    // mask through exec, so it unblocks the keeper's signals first. WATCHDOG_PID is the child's
    // own pid, which exec keeps, and 127 is its exit status if exec fails.
    if (child != 0)
        return child;
    ::sigprocmask(SIG_UNBLOCK, &blocked, nullptr);
    ::setenv("NOTIFY_SOCKET", notifyPath.constData(), 1);
    ::setenv("WATCHDOG_USEC", watchdogUsec.constData(), 1);
    char pid[32];
    std::snprintf(pid, sizeof(pid), "%d", int(::getpid()));
    ::setenv("WATCHDOG_PID", pid, 1);
    ::execv(argv[0], argv.data());
    ::_exit(127);
}

// Waits for the child to end, no longer than bound; true when it ended, with its status.
bool reap(pid_t child, int &status, std::chrono::milliseconds bound)
{
    // Tries waitpid every 50 ms until the bound passes, at least once even for a zero bound; 5 s
    // means about 100 tries. Any error but EINTR returns false at once.
    const auto deadline = Clock::now() + bound;
    do {
        const pid_t ended = ::waitpid(child, &status, WNOHANG);
        if (ended == child)
            return true;
        if (ended < 0 && errno != EINTR)
            return false;
        ::usleep(50000);
    } while (Clock::now() < deadline);
    return false;
}
} // namespace

namespace
{
// The child's end, plus the three signals with which a session or a user asks the keeper to end.
sigset_t keeperSignals()
{
    sigset_t signals;
    sigemptyset(&signals);
    for (int signal : {SIGCHLD, SIGTERM, SIGINT, SIGHUP})
        sigaddset(&signals, signal);
    return signals;
}
} // namespace

void blockKeeperSignals()
{
    const sigset_t signals = keeperSignals();
    ::sigprocmask(SIG_BLOCK, &signals, nullptr);
}

int runKeeper(const QStringList &shellCommand)
{
    // The path is encoded as a file name and the other arguments in the local 8-bit encoding.
    // These byte arrays live across every start, since startShell's argv points into them.
    std::vector<QByteArray> command;
    for (const QString &argument : shellCommand)
        command.push_back(argument == shellCommand.first() ? QFile::encodeName(argument)
                                                           : argument.toLocal8Bit());

    const sigset_t blocked = keeperSignals();
    ::sigprocmask(SIG_BLOCK, &blocked, nullptr);
    // The signals are blocked before the signalfd is made, so they queue for it instead of taking
    // their default action, which for SIGTERM would end the keeper.
    const int signals = ::signalfd(-1, &blocked, SFD_CLOEXEC | SFD_NONBLOCK);
    NotifySocket notify;
    if (signals < 0 || notify.path().isEmpty()) {
        qCCritical(lcKeeper) << "cannot set up the keeper's signals or socket:" << std::strerror(errno);
        return 1;
    }

    int deaths = 0;
    for (;;) {
        const pid_t child = startShell(command, notify.path(), blocked);
        if (child < 0) {
            qCCritical(lcKeeper) << "cannot start the shell:" << std::strerror(errno);
            return 1;
        }
        qCInfo(lcKeeper).noquote() << "started the shell" << shellCommand.first() << "as process" << child;
        const auto started = Clock::now();
        auto deadline = started + keeper_rules::readyBound;
        bool ended = false;
        bool stopRequested = false;
        int status = 0;
        keeper_rules::RunEnd end;
        while (!ended) {
            const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            pollfd fds[] = {{signals, POLLIN, 0}, {notify.fd(), POLLIN, 0}};
            // A deadline already passed gives a zero timeout, so poll returns at once and the
            // deadline check can fire.
            const int ready = ::poll(fds, 2, int(std::max<qint64>(wait.count(), 0)));
            if (ready < 0 && errno == EINTR)
                continue;
            if (fds[1].revents & POLLIN) {
                for (const QByteArray &state : notify.read()) {
                    if (state == "READY=1" || state == "WATCHDOG=1")
                        deadline = Clock::now() + keeper_rules::watchdogInterval;
                }
            }
            if (fds[0].revents & POLLIN) {
                signalfd_siginfo info{};
                while (::read(signals, &info, sizeof(info)) == sizeof(info)) {
                    // Only the first stop signal sends SIGTERM; further ones while the shell ends
                    // are read and dropped. SIGCHLD only leads to the waitpid below.
                    if (info.ssi_signo != SIGCHLD && !stopRequested) {
                        // The session ends: the shell ends with it, and so does the keeper.
                        stopRequested = true;
                        qCInfo(lcKeeper) << "asked to end (signal" << info.ssi_signo << "): ending the shell";
                        ::kill(child, SIGTERM);
                    }
                }
                if (::waitpid(child, &status, WNOHANG) == child)
                    ended = true;
                // The continue skips the deadline check for this round, so the watchdog waits
                // until a round without signals.
                continue;
            }
            if (ready == 0 && Clock::now() >= deadline) {
                // As systemd does: SIGABRT first, for a core dump of the hang, then SIGKILL.
                ::kill(child, SIGABRT);
                // The shell gets 5 s after SIGABRT to dump core and end, then 10 s more after
                // SIGKILL.
                if (!reap(child, status, 5s)) {
                    ::kill(child, SIGKILL);
                    reap(child, status, 10s);
                }
                end.ending = keeper_rules::Ending::Watchdog;
                ended = true;
            }
        }
        // A run that ended at the session's request ends the keeper with status 0 without being
        // judged.
        if (stopRequested) {
            if (!WIFEXITED(status) && !WIFSIGNALED(status))
                reap(child, status, 10s);
            return 0;
        }
        // Only runs not ended by the watchdog are read from the wait status. The updater is looked
        // for only after a signal, the one case where judge uses it.
        if (end.ending != keeper_rules::Ending::Watchdog) {
            end.ending = WIFSIGNALED(status) ? keeper_rules::Ending::Signal : keeper_rules::Ending::Exited;
            end.code = WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status);
            end.updaterRunning = end.ending == keeper_rules::Ending::Signal && updaterRunning();
        }
        const keeper_rules::Verdict verdict = keeper_rules::judge(end);
        if (!verdict.restart) {
            qCInfo(lcKeeper).noquote() << verdict.cause << "- the keeper ends";
            return 0;
        }
        // Example: a shell that dies 10 s after starting, with 2 deaths before, counts 3 and waits
        // 4 s (1 s doubled twice). One that ran 300 s or more counts 1 and waits 1 s.
        deaths = keeper_rules::deathsInARow(
            deaths, std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started));
        const std::chrono::milliseconds pause = keeper_rules::pauseAfter(deaths);
        qCWarning(lcKeeper).noquote() << verdict.cause << "- starting it again in" << pause.count() << "ms"
                                      << QStringLiteral("(death %1 in a row)").arg(deaths);
        pollfd fds[] = {{signals, POLLIN, 0}};
        // The pause waits on the signalfd alone, so a stop signal during it ends the keeper at
        // once with status 0. SIGCHLD is read and dropped.
        if (::poll(fds, 1, int(pause.count())) > 0) {
            signalfd_siginfo info{};
            while (::read(signals, &info, sizeof(info)) == sizeof(info)) {
                if (info.ssi_signo != SIGCHLD) {
                    qCInfo(lcKeeper) << "asked to end (signal" << info.ssi_signo << ") during the pause";
                    return 0;
                }
            }
        }
    }
}
