#include "scripted_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace
{

// Waits up to 50 ms for fd to be readable, so that the thread sees a stop in time.
bool readable(int fd)
{
    pollfd entry{fd, POLLIN, 0};
    return ::poll(&entry, 1, 50) > 0;
}

// Loops because send may write only part of the buffer. MSG_NOSIGNAL turns a write to a closed
// peer into an error return instead of a SIGPIPE. Counting after each send keeps bytesSent
// accurate even when a send stops partway through.
bool sendAll(int fd, const QByteArray &bytes, std::atomic<qint64> &counted)
{
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.constData() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += n;
        counted += n;
    }
    return true;
}

} // namespace

// Wraps a script that only wants the request number into a HeadScript that ignores the head.
ScriptedServer::ScriptedServer(Script script)
    : ScriptedServer(HeadScript(
          [script = std::move(script)](int request, const QByteArray &) { return script(request); }))
{
}

ScriptedServer::ScriptedServer(HeadScript script) : m_script(std::move(script))
{
    m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // getsockname needs the buffer's size in and writes the real address length back.
    socklen_t length = sizeof address;
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        ::listen(m_listener, 16) != 0 ||
        ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        throw std::runtime_error("scripted server: cannot listen on 127.0.0.1");
    // The port is known only after bind, because the bound address asked for port zero.
    m_port = ntohs(address.sin_port);
    // The thread starts last, so serve only ever sees a bound listener and a set port.
    m_thread = std::thread([this] { serve(); });
}

ScriptedServer::~ScriptedServer()
{
    // join returns at most one poll timeout later, because both of serve's loops re-check this
    // flag.
    m_stopping = true;
    m_thread.join();
    ::close(m_listener);
}

QString ScriptedServer::url(const QString &path) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path);
}

void ScriptedServer::serve()
{
    while (!m_stopping) {
        if (!readable(m_listener))
            continue;
        // A failed accept is skipped, and the loop goes back to waiting.
        const int connection = ::accept(m_listener, nullptr, nullptr);
        if (connection < 0)
            continue;
        ++m_connections;
        QByteArray received;
        bool open = true;
        while (open && !m_stopping) {
            if (!readable(connection))
                continue;
            char buffer[4096];
            const ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            received.append(buffer, n);
            // Every complete request head gets its answer.
            qsizetype end;
            // One recv may carry several pipelined heads; each gets its own answer in order. Any
            // bytes after the last blank line stay in received until more data arrives.
            while (open && (end = received.indexOf("\r\n\r\n")) >= 0) {
                const QByteArray head = received.left(end + 4);
                received.remove(0, end + 4);
                // The post-increment makes the first request of the server's life number 0.
                const Answer answer = m_script(m_requests++, head);
                // The connection stays open only if every byte went out and the answer did not ask
                // for a close.
                open = sendAll(connection, answer.bytes, m_bytesSent) && !answer.close;
            }
        }
        ::close(connection);
    }
}
