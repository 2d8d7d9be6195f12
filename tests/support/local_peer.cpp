#include "support/local_peer.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

int freeLocalPort()
{
    QTcpServer probe;
    // Port 0 lets the system choose an unused port. The probe closes on return, so the port is
    // free only at that moment; 0 means binding failed.
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

LocalPeer::~LocalPeer()
{
    stop();
}

bool LocalPeer::start(const QString &program, const QStringList &arguments, int port)
{
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.start(program, arguments);
    if (!m_process.waitForStarted(10000)) {
        m_error = program + QStringLiteral(" did not start: ") + m_process.errorString();
        return false;
    }
    QElapsedTimer clock;
    clock.start();
    // Tries a 200 ms connect, then sleeps 20 ms, for up to 20 s in all, and stops early as soon as
    // the program is no longer running.
    while (m_process.state() == QProcess::Running && clock.elapsed() < 20000) {
        QTcpSocket probe;
        probe.connectToHost(QStringLiteral("127.0.0.1"), static_cast<quint16>(port));
        if (probe.waitForConnected(200))
            return true;
        QThread::msleep(20);
    }
    m_error = program + QStringLiteral(" did not listen on port %1: ").arg(port) +
              QString::fromLocal8Bit(m_process.readAll());
    stop();
    return false;
}

void LocalPeer::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(10000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}
