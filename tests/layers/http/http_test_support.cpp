/*
 * Test helpers for the http layer: an event recorder for transfers, a folder lister, a
 * position-dependent body and a port with no listener. EventLog::events hands out callbacks that
 * capture this, so the log must outlive any transfer using them.
 */
#include "http_test_support.h"

#include "support/test_http_server.h"

#include <QCoreApplication>
#include <QThread>

http::TransferEvents EventLog::events()
{
    // Needs a QCoreApplication; once any callback runs off its thread, onMainThread stays false.
    const auto checkThread = [this] {
        if (QThread::currentThread() != QCoreApplication::instance()->thread())
            onMainThread = false;
    };
    http::TransferEvents events;
    events.workBegin = [this, checkThread](qint64 announced) {
        checkThread();
        order << QStringLiteral("begin");
        this->announced = announced;
    };
    events.work = [this, checkThread](qint64 received) {
        checkThread();
        // Consecutive work calls add one "work" entry to order but each received value to work, so
        // order reads begin, work, end however many chunks arrive.
        if (order.isEmpty() || order.last() != QLatin1String("work"))
            order << QStringLiteral("work");
        work << received;
    };
    events.workEnd = [this, checkThread](qint64 received) {
        checkThread();
        order << QStringLiteral("end");
        ended = received;
    };
    return events;
}

QStringList folderEntries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

QByteArray patternBody(qint64 size)
{
    QByteArray body;
    body.reserve(size);
    for (qint64 i = 0; i < size; ++i)
        body.append(static_cast<char>((i * 7 + i / 251) & 0xff));
    return body;
}

int refusedPort()
{
    // The server is destroyed on return, after its port is read.
    TestHttpServer server;
    return server.port();
}
