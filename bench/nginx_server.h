#pragma once

#include "support/nginx_process.h"

#include <QString>
#include <memory>

// nginx from the system serving a folder on a free port of 127.0.0.1, in a process of its own:
// the independent server that benchmarks measure against. Started by the constructor, stopped by
// the destructor. The update list is answered from the folder's list.json.
class NginxServer
{
public:
    explicit NginxServer(const QString &root);

    bool isRunning() const { return m_port > 0; }
    QString errorText() const { return m_error; }
    QString host() const; // "127.0.0.1:<port>"

private:
    std::unique_ptr<NginxProcess> m_nginx;
    int m_port = 0;
    QString m_error;
};
