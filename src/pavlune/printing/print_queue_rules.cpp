/*
 * Holds the queue's decisions and user-facing texts as plain functions with no state, so the queue
 * can call any of them in any order. Sizes are counted in UTF-16 units, and the cap and retry
 * tests are simple comparisons. The notices are built with their counts filled in.
 */
#include "pavlune/printing/print_queue_rules.h"

namespace receipt::print_queue
{

qint64 jobBytes(const QString &jobText)
{
    // Each QChar is two bytes, so a 1,000-character job counts as 2,000 bytes; both sides are
    // widened to qint64 before multiplying.
    return static_cast<qint64>(jobText.size()) * static_cast<qint64>(sizeof(QChar));
}

qint64 maxJobChars(qint64 capBytes)
{
    return capBytes / static_cast<qint64>(sizeof(QChar));
}

bool admitsJob(qint64 waitingBytes, qint64 jobBytes, qint64 capBytes)
{
    // Subtracting rather than adding keeps the sum from growing. With a 32 MiB cap and 30 MiB
    // waiting, a 3 MiB job is refused (3 > 2) and a 2 MiB job just fits. If waiting already
    // exceeds the cap, nothing fits.
    return jobBytes <= capBytes - waitingBytes;
}

bool retriesRefusedJob(qint64 refusedForMs, qint64 giveUpMs, bool givingUp)
{
    // givingUp outweighs the clock: once set, a refused job is not retried however short the
    // refusal.
    return !givingUp && refusedForMs < giveUpMs;
}

QString failureNotice(int failedReceipts)
{
    return QStringLiteral("有%1张小票未能打印,请检查打印机").arg(failedReceipts);
}

QString testPageDocument()
{
    return QStringLiteral(R"([
[{"title":"小票打印测试","iscenter":1,"isbold":1,"size":14}],
[{"title":"商品"},{"title":"数量"},{"title":"单价"},{"title":"金额"}],
[{"title":"","isline":1}],
[{"title":"宫保鸡丁<br>少辣","size":10},{"title":"1"},{"title":"28.00"},{"title":"28.00"}],
[{"title":"原价 32.00","isdel":1}],
[{"title":"合计","isbold":1,"size":12},{"title":""},{"title":""},{"title":"28.00","size":12}],
[{"title":"","isline":1}],
[{"title":"谢谢惠顾","iscenter":1}]
])");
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
    // Whole megabytes, rounded down: the default 32 MiB cap reads 32.
    return QStringLiteral("等待打印的小票已超过%1MB,新的小票未能打印,请检查打印机")
        .arg(capBytes / (1024 * 1024));
}

} // namespace receipt::print_queue
