#pragma once

#include <QByteArray>
#include <QString>
#include <atomic>
#include <functional>
#include <thread>

// A TCP server on 127.0.0.1 (a free port) that answers each request with what the test scripts:
// for answers a well-behaved HTTP server never gives (malformed, endless, closing a connection
// it let the client keep). Serves one connection at a time, on a thread of its own.
class ScriptedServer
{
public:
    // What to do with one request: the bytes to send, and whether to close the connection
    // afterwards (without saying so in the response).
    struct Answer {
        QByteArray bytes;
        bool close = false;
    };
    // Called with the number of the request (from 0, across all connections).
    using Script = std::function<Answer(int request)>;
    // Called with the request's head too (request line and headers).
    using HeadScript = std::function<Answer(int request, const QByteArray &head)>;

    explicit ScriptedServer(Script script);
    explicit ScriptedServer(HeadScript script);
    ~ScriptedServer();
    ScriptedServer(const ScriptedServer &) = delete;
    ScriptedServer &operator=(const ScriptedServer &) = delete;

    QString url(const QString &path) const;
    int connections() const { return m_connections; }
    int requests() const { return m_requests; }
    // Bytes of the answers sent so far, heads included.
    qint64 bytesSent() const { return m_bytesSent; }

private:
    void serve();

    HeadScript m_script;
    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::atomic<int> m_connections{0};
    std::atomic<int> m_requests{0};
    std::atomic<qint64> m_bytesSent{0};
    std::thread m_thread;
};
