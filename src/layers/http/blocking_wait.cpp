#include "layers/http/blocking_wait.h"

#include "layers/http/transfer.h"

#include <QEventLoop>
#include <thread>

namespace http
{

Result waitFor(Transfer &transfer)
{
    transfer.start();
    if (!transfer.isFinished()) {
        QEventLoop loop;
        QObject::connect(&transfer, &Transfer::finished, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return transfer.takeResult();
}

void waitForWorker(const std::function<void()> &work)
{
    QEventLoop loop;
    std::thread worker([&] {
        work();
        QMetaObject::invokeMethod(
            &loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
    });
    loop.exec();
    worker.join();
}

} // namespace http
