/*
 * Implements ThermalLink on Linux over one file descriptor: a non-blocking TCP socket or the
 * printer's device node opened non-blocking. open spends a single deadline on name lookup and
 * every connection attempt; write and read set their own deadlines and loop over non-blocking
 * calls, waiting in poll only when the descriptor would block. Impl holds the descriptor, whether
 * it is a socket, the bytes written since the last open and the last failure text for detail().
 */
#include "layers/escpos/thermal_link.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace escpos
{

namespace
{

using Clock = std::chrono::steady_clock;

// Rounds up, so 0.4 ms left still gives poll 1 ms instead of 0, which would not wait; a passed
// deadline gives 0.
int remainingMs(Clock::time_point deadline)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? int(left) : 0;
}

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// What a failed read or write of an open connection means.
ThermalLink::Result resultOf(int error)
{
    // Errors meaning the connection or device is gone become Lost; every other errno is Failed.
    switch (error) {
    case ECONNRESET:
    case EPIPE:
    case ENOTCONN:
    case EIO:
    case ENODEV:
    case ENXIO:
        return ThermalLink::Result::Lost;
    default:
        return ThermalLink::Result::Failed;
    }
}

// A name lookup, which has no bound of its own.
struct Lookup {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    int status = 0;
    addrinfo *list = nullptr;

    // The last owner frees the list, whether that is the caller or a lookup thread that outlived
    // its deadline.
    ~Lookup()
    {
        if (list)
            ::freeaddrinfo(list);
    }
};

// The addresses of host, within the deadline. A numeric address needs no lookup; a name is looked
// up on a thread of its own, left to finish alone when the deadline passes first.
std::shared_ptr<Lookup> resolve(const QString &host, quint16 port, Clock::time_point deadline)
{
    auto lookup = std::make_shared<Lookup>();
    const std::string name = host.toStdString();
    const std::string service = std::to_string(port);
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    // AI_NUMERICHOST makes this call return at once: a numeric address resolves here, and only
    // EAI_NONAME, a name, sends the lookup to a thread; any other status is final.
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    lookup->status = ::getaddrinfo(name.c_str(), service.c_str(), &hints, &lookup->list);
    if (lookup->status != EAI_NONAME) {
        lookup->done = true;
        return lookup;
    }
    // The thread holds its own reference to Lookup and copies of the strings, so it may finish
    // after resolve and its caller have returned.
    std::thread([lookup, name, service] {
        addrinfo hints{};
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = AI_NUMERICSERV;
        addrinfo *list = nullptr;
        const int status = ::getaddrinfo(name.c_str(), service.c_str(), &hints, &list);
        std::lock_guard lock(lookup->mutex);
        lookup->status = status;
        lookup->list = list;
        lookup->done = true;
        lookup->finished.notify_all();
    }).detach();
    std::unique_lock lock(lookup->mutex);
    // May return with done still false; connectTcp checks done under the lock before reading list.
    lookup->finished.wait_until(lock, deadline, [&] { return lookup->done; });
    return lookup;
}

} // namespace

struct ThermalLink::Impl {
    int fd = -1;
    bool socket = false;
    qint64 written = 0;
    QString detail;

    ~Impl() { closeFd(); }

    void closeFd()
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }

    Result fail(Result result, const QString &text)
    {
        detail = text;
        return result;
    }

    Result connectTcp(const Endpoint &endpoint, Clock::time_point deadline)
    {
        const QString where = QStringLiteral("%1:%2").arg(endpoint.host).arg(endpoint.port);
        const std::shared_ptr<Lookup> lookup = resolve(endpoint.host, endpoint.port, deadline);
        {
            std::lock_guard lock(lookup->mutex);
            if (!lookup->done)
                return fail(Result::TimedOut,
                            QStringLiteral("looking up %1 took too long").arg(endpoint.host));
            if (lookup->status != 0)
                return fail(Result::Refused,
                            QStringLiteral("cannot find %1: %2")
                                .arg(endpoint.host, QString::fromLocal8Bit(::gai_strerror(lookup->status))));
        }
        Result result = Result::Refused;
        // A refusal moves on to the next address; Ok or TimedOut stops, the latter because the
        // shared deadline is spent. An empty list leaves Refused, otherwise the last address's
        // result stands.
        for (const addrinfo *address = lookup->list; address; address = address->ai_next) {
            result = connectTo(*address, deadline, where);
            if (result == Result::Ok || result == Result::TimedOut)
                return result;
        }
        return result;
    }

    Result connectTo(const addrinfo &address, Clock::time_point deadline, const QString &where)
    {
        fd = ::socket(address.ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return fail(Result::Failed, QStringLiteral("no socket: %1").arg(errnoText(errno)));
        socket = true;
        // EINPROGRESS is the normal start of a non-blocking connect; any other error refuses at
        // once.
        if (::connect(fd, address.ai_addr, address.ai_addrlen) != 0 && errno != EINPROGRESS) {
            const int error = errno;
            closeFd();
            return fail(Result::Refused, QStringLiteral("%1: %2").arg(where, errnoText(error)));
        }
        pollfd connecting{fd, POLLOUT, 0};
        int ready;
        // Writability means the attempt has ended either way; EINTR restarts the wait with what is
        // left of the deadline.
        do
            ready = ::poll(&connecting, 1, remainingMs(deadline));
        while (ready < 0 && errno == EINTR);
        if (ready == 0) {
            closeFd();
            return fail(Result::TimedOut, QStringLiteral("%1 did not answer the connection").arg(where));
        }
        int error = 0;
        socklen_t size = sizeof error;
        // SO_ERROR gives the attempt's outcome; a failed poll or getsockopt uses errno instead.
        if (ready < 0 || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0)
            error = errno;
        if (error != 0) {
            closeFd();
            return fail(Result::Refused, QStringLiteral("%1: %2").arg(where, errnoText(error)));
        }
        // The requests are a few bytes each and wait for their answers.
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        return Result::Ok;
    }

    Result openDevice(const QString &path)
    {
        // O_NOCTTY keeps the device from becoming a controlling terminal; O_NONBLOCK lets poll
        // bound every read and write.
        fd = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) {
            const int error = errno;
            const bool absent = error == ENOENT || error == ENODEV || error == ENXIO || error == EBUSY;
            return fail(absent ? Result::Refused : Result::Failed,
                        QStringLiteral("%1: %2").arg(path, errnoText(error)));
        }
        // What the printer sent before this job answers nothing of it.
        char stale[256];
        // At most 64 reads of 256 bytes, 16 KiB, stopping at the first read that returns no data
        // or fails.
        for (int i = 0; i < 64; ++i)
            if (::read(fd, stale, sizeof stale) <= 0)
                break;
        return Result::Ok;
    }

    // Waits for the descriptor to be ready for events; false when the deadline passed first.
    bool waitFor(short events, Clock::time_point deadline)
    {
        // A poll timeout or EINTR loops back; the next pass then fails the deadline check or
        // retries with what is left.
        for (;;) {
            const int left = remainingMs(deadline);
            if (left <= 0)
                return false;
            pollfd ready{fd, events, 0};
            const int count = ::poll(&ready, 1, left);
            if (count > 0 || (count < 0 && errno != EINTR))
                return true; // the next read or write tells what happened
        }
    }
};

ThermalLink::ThermalLink() : m_impl(std::make_unique<Impl>()) {}

ThermalLink::~ThermalLink() = default;

ThermalLink::Result ThermalLink::open(const Endpoint &endpoint, int timeoutMs)
{
    // Closes any earlier connection and resets the counters, so bytesWritten() covers this
    // connection only.
    m_impl->closeFd();
    m_impl->written = 0;
    m_impl->socket = false;
    // openDevice takes no deadline; for TCP it bounds lookup and connecting together.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    return endpoint.kind == Endpoint::Kind::Tcp ? m_impl->connectTcp(endpoint, deadline)
                                                : m_impl->openDevice(endpoint.devicePath);
}

bool ThermalLink::answers() const
{
    return true;
}

ThermalLink::Result ThermalLink::write(QByteArrayView bytes, int timeoutMs)
{
    Impl &d = *m_impl;
    if (d.fd < 0)
        return d.fail(Result::Failed, QStringLiteral("not open"));
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    qsizetype done = 0;
    // A non-blocking descriptor may take part of the buffer; the loop resumes after what was
    // taken, and written grows piece by piece so bytesWritten() stays right if a later piece
    // fails.
    while (done < bytes.size()) {
        const size_t size = size_t(bytes.size() - done);
        // MSG_NOSIGNAL makes a send to a closed peer fail with EPIPE instead of raising SIGPIPE.
        const ssize_t count = d.socket ? ::send(d.fd, bytes.data() + done, size, MSG_NOSIGNAL)
                                       : ::write(d.fd, bytes.data() + done, size);
        if (count > 0) {
            done += count;
            d.written += count;
            continue;
        }
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!d.waitFor(POLLOUT, deadline))
                return d.fail(Result::TimedOut, QStringLiteral("the printer took %1 of %2 bytes in %3 ms")
                                                    .arg(done)
                                                    .arg(bytes.size())
                                                    .arg(timeoutMs));
            continue;
        }
        // A write taking no bytes without an error is treated as EIO, hence Lost.
        const int error = count < 0 ? errno : EIO;
        return d.fail(resultOf(error), QStringLiteral("writing to the printer: %1").arg(errnoText(error)));
    }
    return Result::Ok;
}

ThermalLink::Result ThermalLink::read(QByteArray &into, int timeoutMs)
{
    Impl &d = *m_impl;
    if (d.fd < 0)
        return d.fail(Result::Failed, QStringLiteral("not open"));
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    bool received = false;
    // Reads until nothing more waits, gathering all that has arrived; it waits in poll only while
    // nothing has been read yet.
    for (;;) {
        char buffer[4096];
        const ssize_t count = ::read(d.fd, buffer, sizeof buffer);
        if (count > 0) {
            into.append(buffer, count);
            received = true;
            continue;
        }
        if (count < 0 && errno == EINTR)
            continue;
        if (received)
            return Result::Ok; // an end or an error shows on the next read
        if (count == 0)
            return d.fail(Result::Lost, QStringLiteral("the printer closed the connection"));
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            const int error = errno;
            return d.fail(resultOf(error),
                          QStringLiteral("reading from the printer: %1").arg(errnoText(error)));
        }
        // TimedOut here means no bytes at all; printJob's loop takes that as no news rather than
        // an end.
        if (!d.waitFor(POLLIN, deadline))
            return d.fail(Result::TimedOut,
                          QStringLiteral("the printer sent nothing in %1 ms").arg(timeoutMs));
    }
}

qint64 ThermalLink::bytesWritten() const
{
    // Every byte sent since the last open, across write calls; printJob compares it with its value
    // at the job's start.
    return m_impl->written;
}

QString ThermalLink::detail() const
{
    // Set by each failure; a call that succeeds leaves the previous text.
    return m_impl->detail;
}

} // namespace escpos
