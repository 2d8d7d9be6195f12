#include "pavlune/printing/print_queue_rules.h"

namespace receipt::print_queue
{

qint64 jobBytes(const QString &jobText)
{
    return static_cast<qint64>(jobText.size()) * static_cast<qint64>(sizeof(QChar));
}

qint64 maxJobChars(qint64 capBytes)
{
    return capBytes / static_cast<qint64>(sizeof(QChar));
}

bool admitsJob(qint64 waitingBytes, qint64 jobBytes, qint64 capBytes)
{
    return jobBytes <= capBytes - waitingBytes;
}

bool retriesRefusedJob(qint64 refusedForMs, qint64 giveUpMs, bool givingUp)
{
    return !givingUp && refusedForMs < giveUpMs;
}

QString failureNotice(int failedReceipts)
{
    return QStringLiteral("有%1张小票未能打印,请检查打印机").arg(failedReceipts);
}

QString interruptedNotice(int interruptedReceipts)
{
    return QStringLiteral("软件上次关闭时有%1张小票未能打印,请核对后补打").arg(interruptedReceipts);
}

QString unprintedOnExitQuestion(int waitingReceipts)
{
    return QStringLiteral("还有%1张小票等待打印,退出后将不再打印,确定退出吗?").arg(waitingReceipts);
}

QString queueFullError(qint64 capBytes)
{
    return QStringLiteral("等待打印的小票已超过%1MB,新的小票未能打印,请检查打印机")
        .arg(capBytes / (1024 * 1024));
}

} // namespace receipt::print_queue
