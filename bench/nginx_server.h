#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// nginx from the system serving a folder on a free port of 127.0.0.1, in a process of its own:
// the independent server that benchmarks measure against. Started by the constructor, stopped by
// the destructor. The update list is answered from the folder's list.json.
class NginxServer
{
public:
    explicit NginxServer(const QString &root);
    ~NginxServer();
    NginxServer(const NginxServer &) = delete;
    NginxServer &operator=(const NginxServer &) = delete;

    bool isRunning() const { return m_port > 0; }
    QString errorText() const { return m_error; }
    QString host() const; // "127.0.0.1:<port>"

private:
    bool start(int port);

    QString m_root;
    QTemporaryDir m_prefix;
    QProcess m_process;
    int m_port = 0;
    QString m_error;
};
