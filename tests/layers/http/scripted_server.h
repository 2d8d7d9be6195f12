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

    explicit ScriptedServer(Script script);
    ~ScriptedServer();
    ScriptedServer(const ScriptedServer &) = delete;
    ScriptedServer &operator=(const ScriptedServer &) = delete;

    QString url(const QString &path) const;
    int connections() const { return m_connections; }
    int requests() const { return m_requests; }

private:
    void serve();

    Script m_script;
    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::atomic<int> m_connections{0};
    std::atomic<int> m_requests{0};
    std::thread m_thread;
};
