#include "layers/http/blocking_wait.h"

#include "layers/http/resumable_download.h"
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

Result waitFor(ResumableDownload &download)
{
    QEventLoop loop;
    bool done = false;
    QObject::connect(&download, &ResumableDownload::finished, &loop, [&] {
        done = true;
        loop.quit();
    });
    download.start();
    if (!done)
        loop.exec();
    return download.takeResult();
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
