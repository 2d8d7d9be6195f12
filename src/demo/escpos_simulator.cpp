/*
 * Simulates a thermal receipt printer fed ESC/POS bytes over one loopback TCP connection and a
 * pseudo-terminal. A single serving thread polls both, splits the bytes into commands, answers
 * real-time status requests at once and queues the rest. print() then moves raster rows onto the
 * paper at the configured rows per second and turns each cut into an image. Shared state lives in
 * Impl under one mutex, which the thread releases only while it waits in poll; each setter takes
 * the mutex and writes to a wake pipe. start() must come first, and stop() joins the thread and
 * closes every descriptor.
 */
#include "demo/escpos_simulator.h"

#include <QDir>
#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <limits>
#include <mutex>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{

using Clock = std::chrono::steady_clock;

constexpr unsigned char dle = 0x10;
constexpr unsigned char eot = 0x04;
constexpr unsigned char esc = 0x1b;
constexpr unsigned char gs = 0x1d;

// A printer's receive buffer is small: a printer that stops printing soon stops taking bytes.
constexpr int receiveBufferBytes = 16 * 1024;

// One way in: the TCP connection or the pseudo-terminal.
struct Channel {
    int fd = -1;
    bool socket = false;
    int generation = 0; // counts the connections, so that an answer never reaches a later one
    qint64 received = 0;
    QByteArray inbox; // bytes not yet split into commands
};

// A queued unit for print(): Raster adds rows to the paper, Finish turns the paper into a receipt,
// Pulse counts a drawer pulse, and Marker sends a status byte once everything before it is done.
struct Command {
    enum class Kind { Raster, Finish, Pulse, Marker };
    Kind kind = Kind::Raster;
    int widthBytes = 0;
    int rows = 0;
    QByteArray data;         // Raster: the rows, widthBytes each
    Channel *from = nullptr; // Marker: where the answer goes
    // The channel's generation when the marker was queued; answer() drops the reply if the
    // connection has changed since.
    int fromGeneration = 0;

    static Command of(Kind kind)
    {
        Command command;
        command.kind = kind;
        return command;
    }
};

void sendBytes(const Channel &channel, const QByteArray &bytes)
{
    // Answers are a byte each: one the other side does not take in time is lost, as on a wire.
    if (channel.socket)
        static_cast<void>(::send(channel.fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL));
    else
        static_cast<void>(::write(channel.fd, bytes.constData(), size_t(bytes.size())));
}

// Makes a one-bit image with one dot row per scan line. Palette index 1 is black, so a set bit
// prints a dot, and the fill leaves narrower rows white on the right: a 48-byte row on 72-byte
// paper fills 384 of 576 pixels.
QImage receiptImage(const std::vector<QByteArray> &rows, int widthBytes)
{
    QImage image(widthBytes * 8, int(rows.size()), QImage::Format_Mono);
    image.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    image.fill(0);
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(image.scanLine(y), rows[size_t(y)].constData(), size_t(rows[size_t(y)].size()));
    return image;
}

} // namespace

struct EscposSimulator::Impl {
    Options options;
    mutable std::mutex mutex;
    State state;
    QList<QImage> printed;
    // Negative means no limit. Otherwise the TCP connection stops being read once this many bytes
    // have come in, so the sender's socket buffer fills.
    qint64 readLimit = -1;
    // Negative means never; otherwise the connection is aborted with a reset once it has received
    // this many bytes.
    qint64 resetAfter = -1;
    QString error;
    quint16 port = 0;
    QString devicePath;

    int listener = -1;
    int wakeRead = -1;
    int wakeWrite = -1;
    int ptySlave = -1; // kept open, so the device stays there between the clients that open it
    Channel tcp;
    Channel pty;
    // The printer's buffer and its paper, whichever way the bytes came in.
    std::deque<Command> queue;
    int rowsDone = 0; // of the raster at the front of the queue
    std::vector<QByteArray> paper;
    int paperWidthBytes = 0;
    std::thread thread;
    bool stopping = false;
    // Fractional rows earned but not yet printed, carried between calls so the rate averages out
    // over many ticks.
    double rowCredit = 0;
    Clock::time_point lastTick = Clock::now();

    ~Impl() { closeAll(); }

    void closeAll()
    {
        for (int *fd : {&listener, &wakeRead, &wakeWrite, &ptySlave, &tcp.fd, &pty.fd}) {
            if (*fd >= 0)
                ::close(*fd);
            *fd = -1;
        }
    }

    // One byte into the nonblocking pipe makes poll in serve() return; if the pipe is full, it is
    // already readable.
    void wake() const
    {
        const char byte = 0;
        static_cast<void>(::write(wakeWrite, &byte, 1));
    }

    // Any of these halts print(): rows, cuts, pulses and GS r replies all wait, while real-time
    // requests are still answered in split().
    bool stopped() const { return state.coverOpen || state.paperOut || state.offline; }

    // Builds the reply to DLE EOT n from a fixed 0x12 plus state bits; other n get the bare 0x12.
    // Paper out with n = 4 gives 0x12 | 0x0c | 0x60 = 0x7e.
    unsigned char realTimeAnswer(int n) const
    {
        const bool nearEnd = state.paperNearEnd || state.paperOut;
        unsigned char byte = 0x12;
        switch (n) {
        case 1:
            return byte | (stopped() ? 0x08 : 0);
        case 2:
            return byte | (state.coverOpen ? 0x04 : 0) | (state.paperOut ? 0x20 : 0);
        case 4:
            return byte | (nearEnd ? 0x0c : 0) | (state.paperOut ? 0x60 : 0);
        default:
            return byte;
        }
    }

    // Splits what has arrived into commands; real-time requests are answered here, on receipt.
    void split(Channel &channel)
    {
        const QByteArray &in = channel.inbox;
        const auto at = [&](qsizetype i) { return static_cast<unsigned char>(in[i]); };
        qsizetype pos = 0;
        for (;;) {
            const qsizetype left = in.size() - pos;
            if (left == 0)
                break;
            const unsigned char first = at(pos);
            // A prefix byte alone cannot be classified yet, so it stays in the inbox for the next
            // read.
            if ((first == dle || first == esc || first == gs) && left < 2)
                break;
            const unsigned char second = left > 1 ? at(pos + 1) : 0;
            std::optional<Command> command;
            // Any byte not matched below, including text and an unpaired prefix, is skipped one at
            // a time.
            qsizetype size = 1;
            // Answered at once and never queued, so it overtakes printing and works while stopped;
            // n outside 1..4 is consumed without reply.
            if (first == dle && second == eot) {
                if (left < 3)
                    break;
                const int n = at(pos + 2);
                if (n >= 1 && n <= 4)
                    sendBytes(channel, QByteArray(1, char(realTimeAnswer(n))));
                pos += 3;
                continue;
            } else if (first == esc && second == '@') {
                size = 2;
            } else if (first == esc && (second == 'd' || second == 'J')) {
                size = 3;
                if (second == 'd')
                    command = Command::of(Command::Kind::Finish);
            } else if (first == esc && second == 'p') {
                size = 5;
                command = Command::of(Command::Kind::Pulse);
            } else if (first == gs && second == 'r') {
                size = 3;
                if (left >= 3 && (at(pos + 2) == 1 || at(pos + 2) == 49))
                    command = Command{Command::Kind::Marker, 0, 0, {}, &channel, channel.generation};
            } else if (first == gs && second == 'V') {
                if (left < 3)
                    break;
                const int m = at(pos + 2);
                // An m of 65 or more carries one more byte, making the command four bytes long.
                size = m >= 65 ? 4 : 3;
                command = Command::of(Command::Kind::Finish);
            } else if (first == gs && second == 'v') {
                if (left < 8)
                    break;
                // Sizes are little-endian: 0x48 0x00 and 0x64 0x00 give 72 bytes by 100 rows. The
                // command is then 8 + 7200 = 7208 bytes, and it is taken only once all of them
                // have arrived.
                const int widthBytes = at(pos + 4) | at(pos + 5) << 8;
                const int rows = at(pos + 6) | at(pos + 7) << 8;
                size = 8 + qsizetype(widthBytes) * rows;
                if (left >= size)
                    command = Command{Command::Kind::Raster, widthBytes, rows, in.mid(pos + 8, size - 8)};
            }
            // An incomplete command stops the scan and stays, with what follows it, at the start
            // of the inbox.
            if (left < size)
                break;
            pos += size;
            if (command)
                queue.push_back(std::move(*command));
        }
        channel.inbox.remove(0, pos);
    }

    // A cut with no rows printed makes no receipt. Files are numbered by the count, starting at
    // receipt-1.png, and a failed save is not reported.
    void finishReceipt()
    {
        if (paper.empty())
            return;
        const QImage image = receiptImage(paper, paperWidthBytes);
        paper.clear();
        paperWidthBytes = 0;
        printed.append(image);
        state.printed = int(printed.size());
        if (!options.outputDir.isEmpty())
            image.save(
                QDir(options.outputDir).filePath(QStringLiteral("receipt-%1.png").arg(printed.size())));
    }

    // Runs when the marker reaches the front of the queue. The reply goes only to the connection
    // it came from, checked by fd and generation, and is 0x03 when paper is near its end or out,
    // else 0x00.
    void answer(const Command &marker)
    {
        const Channel &channel = *marker.from;
        if (channel.fd < 0 || channel.generation != marker.fromGeneration)
            return;
        const bool nearEnd = state.paperNearEnd || state.paperOut;
        sendBytes(channel, QByteArray(1, char(nearEnd ? 0x03 : 0x00)));
    }

    // Prints what the buffer holds, as far as the state and the print speed allow.
    void print()
    {
        const Clock::time_point now = Clock::now();
        int budget = std::numeric_limits<int>::max();
        if (options.rowsPerSecond > 0) {
            const bool rasterNext = !queue.empty() && queue.front().kind == Command::Kind::Raster;
            // Credit grows with the time since the last call only while a raster is next and the
            // printer runs; otherwise it is zeroed. At 1600 rows a second, a 5 ms tick earns 8
            // rows.
            rowCredit = stopped() || !rasterNext
                            ? 0
                            : rowCredit + std::chrono::duration<double>(now - lastTick).count() *
                                              options.rowsPerSecond;
            budget = int(rowCredit);
            rowCredit -= budget;
        }
        lastTick = now;
        // Only rasters spend the budget, while cuts, pulses and markers cost nothing. A marker
        // behind rasters is therefore answered once their last row is on the paper.
        while (!queue.empty() && !stopped()) {
            const Command &command = queue.front();
            if (command.kind == Command::Kind::Raster) {
                const int rows = std::min(command.rows - rowsDone, budget);
                for (int row = rowsDone; row < rowsDone + rows; ++row)
                    paper.push_back(
                        command.data.mid(qsizetype(row) * command.widthBytes, command.widthBytes));
                paperWidthBytes = std::max(paperWidthBytes, command.widthBytes);
                rowsDone += rows;
                budget -= rows;
                // A raster cut short by the budget stays at the front, with rowsDone marking its
                // next row, and everything behind it waits.
                if (rowsDone < command.rows)
                    return;
                rowsDone = 0;
            } else if (command.kind == Command::Kind::Finish) {
                finishReceipt();
            } else if (command.kind == Command::Kind::Pulse) {
                ++state.drawerPulses;
            } else {
                answer(command);
            }
            queue.pop_front();
        }
    }

    // With reset, a zero SO_LINGER makes close send a TCP reset. The generation is kept and is
    // bumped at the next accept.
    void dropConnection(bool reset)
    {
        if (reset) {
            const linger abort{1, 0};
            ::setsockopt(tcp.fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        }
        ::close(tcp.fd);
        tcp.fd = -1;
        tcp.received = 0;
        tcp.inbox.clear();
    }

    // Reads what the channel has; false when it ended.
    bool receive(Channel &channel, qint64 limit)
    {
        char buffer[16384];
        qint64 room = sizeof buffer;
        // With a limit, at most the limit minus what was already received is read; when nothing is
        // left, the channel counts as open.
        if (limit >= 0)
            room = std::min(room, limit - channel.received);
        if (room <= 0)
            return true;
        const ssize_t count = ::read(channel.fd, buffer, size_t(room));
        // EAGAIN and EINTR mean no data for now; any other error ends the channel like end of
        // file.
        if (count < 0)
            return errno == EAGAIN || errno == EINTR;
        if (count == 0)
            return false;
        channel.received += count;
        channel.inbox.append(buffer, count);
        split(channel);
        return true;
    }

    // Slot 2 is the connection when there is one, else the listener. Only one TCP client is
    // served, and the others wait in the backlog of eight.
    void serve()
    {
        std::unique_lock lock(mutex);
        while (!stopping) {
            // Past the read limit the socket is polled for hang-up but not read. Its data stays in
            // the small receive buffer, so the sender stalls.
            const bool tcpReading = tcp.fd >= 0 && (readLimit < 0 || tcp.received < readLimit);
            std::vector<pollfd> fds{{wakeRead, POLLIN, 0}, {pty.fd, POLLIN, 0}};
            if (tcp.fd >= 0)
                fds.push_back({tcp.fd, short(POLLRDHUP | (tcpReading ? POLLIN : 0)), 0});
            else
                fds.push_back({listener, POLLIN, 0});
            const bool printingPaced = options.rowsPerSecond > 0 && !stopped() && !queue.empty();
            // Wakes every 5 ms only while paced printing is pending; otherwise it sleeps until
            // input or a wake byte arrives.
            const int timeout = printingPaced ? 5 : -1;
            lock.unlock();
            ::poll(fds.data(), nfds_t(fds.size()), timeout);
            lock.lock();
            char drained[64];
            while (::read(wakeRead, drained, sizeof drained) > 0)
                continue;
            if (fds[1].revents & POLLIN)
                receive(pty, -1);
            if (tcp.fd < 0 && (fds[2].revents & POLLIN)) {
                tcp.fd = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
                tcp.socket = true;
                ++tcp.generation;
            } else if (tcp.fd >= 0 && fds[2].revents) {
                // When not reading, only hang-up or error drops the connection; a reset is sent
                // once received bytes reach resetAfter.
                const bool open = !tcpReading || receive(tcp, readLimit);
                if (!open || (!tcpReading && (fds[2].revents & (POLLRDHUP | POLLHUP | POLLERR))))
                    dropConnection(false);
                else if (resetAfter >= 0 && tcp.received >= resetAfter)
                    dropConnection(true);
            }
            // Runs after every wake, so a setter that clears a stop resumes printing at once.
            print();
        }
    }

    bool listen()
    {
        listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        const int on = 1;
        ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        // Accepted connections inherit it.
        ::setsockopt(listener, SOL_SOCKET, SO_RCVBUF, &receiveBufferBytes, sizeof receiveBufferBytes);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(options.port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
            ::listen(listener, 8) != 0) {
            error = QStringLiteral("cannot listen on 127.0.0.1:%1: %2")
                        .arg(options.port)
                        .arg(QString::fromLocal8Bit(std::strerror(errno)));
            return false;
        }
        socklen_t size = sizeof address;
        ::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &size);
        port = ntohs(address.sin_port);
        return true;
    }

    bool openDevice()
    {
        char name[256] = {};
        if (::openpty(&pty.fd, &ptySlave, name, nullptr, nullptr) != 0) {
            error =
                QStringLiteral("no pseudo-terminal: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
            return false;
        }
        // A printer's device passes bytes as they are: no echo, no line editing, no flow control.
        termios raw{};
        ::tcgetattr(ptySlave, &raw);
        ::cfmakeraw(&raw);
        ::tcsetattr(ptySlave, TCSANOW, &raw);
        ::fcntl(pty.fd, F_SETFL, ::fcntl(pty.fd, F_GETFL) | O_NONBLOCK);
        ::fcntl(pty.fd, F_SETFD, FD_CLOEXEC);
        ::fcntl(ptySlave, F_SETFD, FD_CLOEXEC);
        devicePath = QString::fromLocal8Bit(name);
        return true;
    }
};

EscposSimulator::EscposSimulator(Options options) : m_impl(std::make_unique<Impl>())
{
    m_impl->options = std::move(options);
}

EscposSimulator::~EscposSimulator()
{
    stop();
}

bool EscposSimulator::start()
{
    Impl &d = *m_impl;
    if (!d.options.outputDir.isEmpty() && !QDir().mkpath(d.options.outputDir)) {
        d.error = QStringLiteral("cannot make the folder %1").arg(d.options.outputDir);
        return false;
    }
    int wake[2];
    // Both ends are nonblocking: wake() never blocks on a full pipe, and the drain loop in serve()
    // ends when the pipe is empty.
    if (::pipe2(wake, O_NONBLOCK | O_CLOEXEC) != 0) {
        d.error = QStringLiteral("no pipe: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    d.wakeRead = wake[0];
    d.wakeWrite = wake[1];
    // closeAll() releases the pipe and whatever else was opened, leaving the reason in error.
    if (!d.listen() || !d.openDevice()) {
        d.closeAll();
        return false;
    }
    // The lambda captures Impl by reference; it stays at one address behind m_impl, and the
    // destructor joins the thread through stop() first.
    d.thread = std::thread([&d] { d.serve(); });
    return true;
}

void EscposSimulator::stop()
{
    Impl &d = *m_impl;
    // Without a running thread there is nothing to do, so a second stop() or one after a failed
    // start() returns here.
    if (!d.thread.joinable())
        return;
    {
        std::lock_guard lock(d.mutex);
        d.stopping = true;
    }
    d.wake();
    d.thread.join();
    d.closeAll();
}

QString EscposSimulator::errorText() const
{
    std::lock_guard lock(m_impl->mutex);
    return m_impl->error;
}

// port and devicePath are written in start() before the thread exists and never by the thread, so
// they are read without the lock.
quint16 EscposSimulator::port() const
{
    return m_impl->port;
}

QString EscposSimulator::devicePath() const
{
    return m_impl->devicePath;
}

// Each setter wakes the serving thread so the change takes effect at once rather than at the next
// poll timeout.
void EscposSimulator::setPaperOut(bool on)
{
    std::lock_guard lock(m_impl->mutex);
    m_impl->state.paperOut = on;
    m_impl->wake();
}

void EscposSimulator::setPaperNearEnd(bool on)
{
    std::lock_guard lock(m_impl->mutex);
    m_impl->state.paperNearEnd = on;
    m_impl->wake();
}

void EscposSimulator::setCoverOpen(bool on)
{
    std::lock_guard lock(m_impl->mutex);
    m_impl->state.coverOpen = on;
    m_impl->wake();
}

void EscposSimulator::setOffline(bool on)
{
    std::lock_guard lock(m_impl->mutex);
    m_impl->state.offline = on;
    m_impl->wake();
}

void EscposSimulator::setReadLimit(qint64 bytes)
{
    std::lock_guard lock(m_impl->mutex);
    m_impl->readLimit = bytes;
    m_impl->wake();
}

void EscposSimulator::setResetAfter(qint64 bytes)
{
    std::lock_guard lock(m_impl->mutex);
    m_impl->resetAfter = bytes;
    m_impl->wake();
}

EscposSimulator::State EscposSimulator::state() const
{
    std::lock_guard lock(m_impl->mutex);
    return m_impl->state;
}

QList<QImage> EscposSimulator::printed() const
{
    std::lock_guard lock(m_impl->mutex);
    return m_impl->printed;
}

int EscposSimulator::printedCount() const
{
    return state().printed;
}

int EscposSimulator::drawerPulses() const
{
    return state().drawerPulses;
}

bool EscposSimulator::printing() const
{
    std::lock_guard lock(m_impl->mutex);
    return !m_impl->paper.empty();
}
