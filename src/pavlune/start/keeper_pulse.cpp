/*
 * Sends READY=1 and periodic WATCHDOG=1 to a keeper from timers on the window thread; all setup
 * happens in the constructor.
 */
#include "pavlune/start/keeper_pulse.h"

#include <QFile>
#include <QLoggingCategory>
#include <QThread>
#include <QTimer>

namespace
{
Q_LOGGING_CATEGORY(lcPulse, "quorvel.shell.keeper")
}

KeeperPulse::KeeperPulse(const os::KeeperLink &link, QObject *parent)
    : QObject(parent), m_link(link), m_timer(new QTimer(this)),
      m_hangFile(qEnvironmentVariable("PAVLUNE_TEST_HANG_FILE"))
{
    // An empty keeper socket means no notification and no timer is started.
    if (!kept())
        return;
    os::notifyKeeper(m_link, "READY=1");
    qCInfo(lcPulse) << "running under a keeper";
    if (m_link.watchdogUsec <= 0)
        return;
    // Dividing the microseconds by 3000 gives a third of the interval in ms, e.g. 30000000 gives
    // 10000 ms; it is never below 100 ms.
    m_timer->setInterval(std::max<qint64>(m_link.watchdogUsec / 3000, 100));
    connect(m_timer, &QTimer::timeout, this, [this] { os::notifyKeeper(m_link, "WATCHDOG=1"); });
    m_timer->start();
    // The hang hook is set up only while a watchdog timer runs.
    if (m_hangFile.isEmpty())
        return;
    auto *hook = new QTimer(this);
    hook->setInterval(200);
    connect(hook, &QTimer::timeout, this, &KeeperPulse::hangWhenAsked);
    hook->start();
}

void KeeperPulse::hangWhenAsked()
{
    if (!QFile::exists(m_hangFile))
        return;
    QFile::remove(m_hangFile);
    qCWarning(lcPulse) << "test hook: the window thread stops answering now";
    // Never returns, so the WATCHDOG=1 timer stops firing.
    for (;;)
        QThread::sleep(3600);
}
