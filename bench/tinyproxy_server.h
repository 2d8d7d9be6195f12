#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// tinyproxy from the system on a free port of 127.0.0.1, in a process of its own: the shop's
// proxy that benchmarks put between the programs (and curl) and nginx. Started by the
// constructor, stopped by the destructor.
class TinyproxyServer
{
public:
    TinyproxyServer();
    ~TinyproxyServer();
    TinyproxyServer(const TinyproxyServer &) = delete;
    TinyproxyServer &operator=(const TinyproxyServer &) = delete;

    bool isRunning() const { return m_port > 0; }
    QString errorText() const { return m_error; }
    QString address() const; // "http://127.0.0.1:<port>", as http_proxy takes it

private:
    QTemporaryDir m_folder;
    QProcess m_process;
    int m_port = 0;
    QString m_error;
};
