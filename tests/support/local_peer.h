#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// A free port of 127.0.0.1 at the moment of asking (0 when none could be had).
int freeLocalPort();

// A server program from the system (nginx, tinyproxy) in a process of its own, listening on
// 127.0.0.1: the independent peers that tests and benchmarks run the programs against. start()
// returns once the port accepts connections; the destructor stops the program.
class LocalPeer
{
public:
    LocalPeer() = default;
    ~LocalPeer();
    LocalPeer(const LocalPeer &) = delete;
    LocalPeer &operator=(const LocalPeer &) = delete;

    // False when the program does not start, ends, or does not listen on port within 20 s;
    // errorText() then says why, with what the program wrote.
    bool start(const QString &program, const QStringList &arguments, int port);
    void stop();
    bool isRunning() const { return m_process.state() == QProcess::Running; }
    QString errorText() const { return m_error; }

private:
    QProcess m_process;
    QString m_error;
};
