#include "layers/http/blocking_wait.h"

#include "layers/http/resumable_download.h"
#include "layers/http/transfer.h"

#include <QEventLoop>
#include <thread>

namespace http
{

namespace
{

// The layer's one wait for a flow on the event loop (a transfer, a resumable download): until it
// says it has finished.
template <typename Flow> Result waitForFinished(Flow &flow)
{
    QEventLoop loop;
    bool done = false;
    QObject::connect(&flow, &Flow::finished, &loop, [&] {
        done = true;
        loop.quit();
    });
    flow.start();
    // A transfer that cannot begin is finished within start() and says so only on the next turn.
    if constexpr (requires { flow.isFinished(); })
        done = done || flow.isFinished();
    if (!done)
        loop.exec();
    return flow.takeResult();
}

} // namespace

Result waitFor(Transfer &transfer)
{
    return waitForFinished(transfer);
}

Result waitFor(ResumableDownload &download)
{
    return waitForFinished(download);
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
