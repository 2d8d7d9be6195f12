/*
 * Waits in 10 ms sleeps, handling events after each one, until the time is up or stop returns
 * true.
 */
#include "pavlune/start/delay_loop.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

void delays(int msecs, const std::function<bool()> &stop)
{
    QElapsedTimer clock;
    clock.start();
    do {
        QThread::msleep(10);
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    } while (clock.elapsed() < msecs && !stop());
}
