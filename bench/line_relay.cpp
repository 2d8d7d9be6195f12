// An emulated shop line between the programs and a server on this machine: a TCP relay on
// 127.0.0.1 that holds every byte for a fixed one-way delay in each direction (the kernel's netem
// is not available here), keeps their order, can cap the rate itself where tc's tbf cannot be
// used, can cut the first connection that has carried N bytes towards the client (a line that
// drops), and counts the bytes each way. A new connection's first request also waits a round
// trip for the handshake, as on a real line.
//
//   line_relay --listen PORT --to PORT [--delay-ms 40] [--rate-kbit 0] [--cut-after 0] [--stats FILE]
//
// --delay-ms is one way: 40 gives an 80 ms round trip. --rate-kbit caps each direction across all
// connections (0: no cap here). The stats file is rewritten whenever a connection ends, and the
// totals are printed on SIGINT or SIGTERM.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{

using Clock = std::chrono::steady_clock;

// Read from a socket in pieces of this size; with a rate cap, sent in slices of the second size so
// that the cap is smooth at the scale of a round trip.
constexpr size_t readBytes = 64 * 1024;
constexpr size_t cappedSliceBytes = 8 * 1024;

struct Options {
    int listenPort = 0;
    int targetPort = 0;
    int delayMs = 40;
    long long rateKbit = 0;
    long long cutAfter = 0;
    std::string statsPath;
};

Options options;
std::atomic<bool> stopping{false};
std::atomic<long long> totalUp{0};
std::atomic<long long> totalDown{0};
std::atomic<int> connectionsSeen{0};
std::atomic<bool> cutDone{false};
std::mutex statsMutex;

// One direction's rate cap, shared by every connection as the line is.
struct RateCap {
    std::mutex mutex;
    Clock::time_point nextFree = Clock::now();

    // When bytes may leave: after those before them have, at the line's rate.
    Clock::time_point reserve(size_t bytes)
    {
        std::lock_guard lock(mutex);
        const Clock::time_point now = Clock::now();
        if (nextFree < now)
            nextFree = now;
        const Clock::time_point start = nextFree;
        nextFree += std::chrono::nanoseconds(static_cast<long long>(bytes) * 8 * 1000000 / options.rateKbit);
        return start;
    }
};
RateCap upCap;
RateCap downCap;

void writeStats()
{
    std::lock_guard lock(statsMutex);
    if (options.statsPath.empty())
        return;
    const std::string temporary = options.statsPath + ".new";
    {
        std::ofstream out(temporary);
        out << "up " << totalUp << "\ndown " << totalDown << "\nconnections " << connectionsSeen << "\n";
    }
    std::rename(temporary.c_str(), options.statsPath.c_str());
}

struct Piece {
    Clock::time_point release;
    std::string bytes; // empty: the sender closed its side
};

struct Connection;

// Bytes in one direction: a reader that stamps each piece with its release time, a writer that
// sends it no earlier, in order.
struct Pipe {
    int from = -1;
    int to = -1;
    bool down = false; // towards the client
    // A new connection's first bytes reach the server no sooner than over a real line, where the
    // handshake costs a round trip before them; the relay's own accept is instant.
    Clock::time_point notBefore;
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Piece> pieces;
    long long carried = 0;
};

struct Connection {
    int number = 0;
    int client = -1;
    int server = -1;
    Pipe up;
    Pipe down;
    std::atomic<bool> broken{false};
    std::atomic<int> writersLeft{2};
    std::atomic<bool> cut{false};

    ~Connection()
    {
        ::close(client);
        ::close(server);
    }

    void breakBoth()
    {
        broken = true;
        ::shutdown(client, SHUT_RDWR);
        ::shutdown(server, SHUT_RDWR);
        for (Pipe *pipe : {&up, &down}) {
            std::lock_guard lock(pipe->mutex);
            pipe->changed.notify_all();
        }
    }
};

bool sendAll(int fd, const char *data, size_t size)
{
    while (size > 0) {
        const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        data += sent;
        size -= static_cast<size_t>(sent);
    }
    return true;
}

void readPipe(std::shared_ptr<Connection> connection, Pipe *pipe)
{
    std::string buffer(readBytes, '\0');
    for (;;) {
        const ssize_t got = ::recv(pipe->from, buffer.data(), buffer.size(), 0);
        Piece piece{std::max(Clock::now(), pipe->notBefore) + std::chrono::milliseconds(options.delayMs),
                    got > 0 ? buffer.substr(0, static_cast<size_t>(got)) : std::string()};
        {
            std::lock_guard lock(pipe->mutex);
            pipe->pieces.push_back(std::move(piece));
            pipe->changed.notify_all();
        }
        if (got <= 0 || connection->broken)
            return;
    }
}

void finishConnection(const std::shared_ptr<Connection> &connection)
{
    if (--connection->writersLeft > 0)
        return;
    std::printf("connection %d: up %lld bytes, down %lld bytes%s\n", connection->number,
                connection->up.carried, connection->down.carried, connection->cut.load() ? " (cut)" : "");
    std::fflush(stdout);
    writeStats();
}

void writePipe(std::shared_ptr<Connection> connection, Pipe *pipe)
{
    RateCap &cap = pipe->down ? downCap : upCap;
    std::atomic<long long> &total = pipe->down ? totalDown : totalUp;
    for (;;) {
        Piece piece;
        {
            std::unique_lock lock(pipe->mutex);
            pipe->changed.wait(lock, [&] { return !pipe->pieces.empty() || connection->broken; });
            if (connection->broken)
                break;
            piece = std::move(pipe->pieces.front());
            pipe->pieces.pop_front();
        }
        std::this_thread::sleep_until(piece.release);
        if (piece.bytes.empty()) {
            ::shutdown(pipe->to, SHUT_WR);
            break;
        }
        size_t length = piece.bytes.size();
        bool cutHere = false;
        if (pipe->down && options.cutAfter > 0 && !cutDone &&
            pipe->carried + static_cast<long long>(length) >= options.cutAfter && !cutDone.exchange(true)) {
            length = static_cast<size_t>(options.cutAfter - pipe->carried);
            cutHere = true;
        }
        bool sent = true;
        for (size_t at = 0; sent && at < length;) {
            const size_t slice = options.rateKbit > 0 ? std::min(cappedSliceBytes, length - at) : length - at;
            if (options.rateKbit > 0)
                std::this_thread::sleep_until(cap.reserve(slice));
            sent = sendAll(pipe->to, piece.bytes.data() + at, slice);
            if (sent) {
                pipe->carried += static_cast<long long>(slice);
                total += static_cast<long long>(slice);
            }
            at += slice;
        }
        if (cutHere) {
            connection->cut = true;
            connection->breakBoth();
            break;
        }
        if (!sent) {
            connection->breakBoth();
            break;
        }
    }
    finishConnection(connection);
}

int listenOn(int port)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int yes = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        ::listen(listener, 256) != 0)
        return -1;
    return listener;
}

int connectTo(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    return fd;
}

void noDelay(int fd)
{
    // The delay is the line's, not Nagle's: small requests leave at once.
    const int yes = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
}

bool parse(int argc, char **argv)
{
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const char *value = argv[i + 1];
        if (name == "--listen")
            options.listenPort = std::atoi(value);
        else if (name == "--to")
            options.targetPort = std::atoi(value);
        else if (name == "--delay-ms")
            options.delayMs = std::atoi(value);
        else if (name == "--rate-kbit")
            options.rateKbit = std::atoll(value);
        else if (name == "--cut-after")
            options.cutAfter = std::atoll(value);
        else if (name == "--stats")
            options.statsPath = value;
        else
            return false;
    }
    return argc % 2 == 1 && options.listenPort > 0 && options.targetPort > 0 && options.delayMs >= 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (!parse(argc, argv)) {
        std::fprintf(stderr, "usage: line_relay --listen PORT --to PORT [--delay-ms 40] [--rate-kbit 0] "
                             "[--cut-after 0] [--stats FILE]\n");
        return 2;
    }
    std::signal(SIGINT, [](int) { stopping = true; });
    std::signal(SIGTERM, [](int) { stopping = true; });
    const int listener = listenOn(options.listenPort);
    if (listener < 0) {
        std::fprintf(stderr, "line_relay: cannot listen on 127.0.0.1:%d: %s\n", options.listenPort,
                     std::strerror(errno));
        return 1;
    }
    std::printf("relay 127.0.0.1:%d -> 127.0.0.1:%d, one-way delay %d ms, rate cap %s%s\n",
                options.listenPort, options.targetPort, options.delayMs,
                options.rateKbit > 0 ? (std::to_string(options.rateKbit) + " kbit/s in the relay").c_str()
                                     : "none in the relay",
                options.cutAfter > 0 ? (", cut after " + std::to_string(options.cutAfter) + " bytes").c_str()
                                     : "");
    std::fflush(stdout);
    writeStats();
    while (!stopping) {
        pollfd entry{listener, POLLIN, 0};
        if (::poll(&entry, 1, 100) <= 0)
            continue;
        const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        const int server = connectTo(options.targetPort);
        if (server < 0) {
            ::close(client);
            continue;
        }
        noDelay(client);
        noDelay(server);
        auto connection = std::make_shared<Connection>();
        connection->number = ++connectionsSeen;
        connection->client = client;
        connection->server = server;
        connection->up.from = client;
        connection->up.to = server;
        connection->down.from = server;
        connection->down.to = client;
        connection->down.down = true;
        connection->up.notBefore = Clock::now() + std::chrono::milliseconds(2 * options.delayMs);
        for (Pipe *pipe : {&connection->up, &connection->down}) {
            std::thread(readPipe, connection, pipe).detach();
            std::thread(writePipe, connection, pipe).detach();
        }
    }
    writeStats();
    std::printf("total: up %lld bytes, down %lld bytes, %d connections\n", totalUp.load(), totalDown.load(),
                connectionsSeen.load());
    return 0;
}
