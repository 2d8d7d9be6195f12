/*
 * Turns the run's byte counts and times into the texts the displays show, and builds the second
 * counter from local time. All results are computed directly from the arguments.
 */
#include "update/run_figures.h"

#include <QDateTime>

namespace run_figures
{

QString percentText(qint64 part, qint64 whole)
{
    if (whole == 0)
        return QStringLiteral("--");
    // For example, part 1 and whole 3 give "33.33%".
    return QString::asprintf("%.2f%%", static_cast<double>(part) / static_cast<double>(whole) * 100.0);
}

double remainingSeconds(qint64 totalSize, qint64 bytesDone, qint64 received, qint64 elapsed)
{
    // Rate is bytes per elapsed unit. For example, a total of 1000, 200 done, 200 received and 4
    // elapsed give a rate of 100, so 600 / 100 = 6.
    const double rate = static_cast<double>(bytesDone + received) / static_cast<double>(elapsed);
    return static_cast<double>(totalSize - bytesDone - received) / rate;
}

QString remainingText(double seconds)
{
    return QString::asprintf("%.2f", seconds) + QStringLiteral(" 秒");
}

QString elapsedText(qint64 elapsed)
{
    return QString::number(elapsed) + QStringLiteral(" 秒");
}

qint64 epochSecondsAt(qint64 localMilliseconds)
{
    // Both branches round toward positive infinity: 1500 gives 2, and -1500 gives -1.
    const qint64 up =
        localMilliseconds >= 0 ? (localMilliseconds + 999) / 1000 : -(-localMilliseconds / 1000);
    return static_cast<qint64>(low32(up)) - 28800;
}

qint64 EpochSeconds()
{
    const QDateTime now = QDateTime::currentDateTime();
    return epochSecondsAt(now.toMSecsSinceEpoch() + qint64(now.offsetFromUtc()) * 1000);
}

QString finishMessage(int failedFiles)
{
    if (failedFiles == 0)
        return QStringLiteral("软件升级成功,正在打开主程序");
    return QStringLiteral("有%1个文件升级失败,正在打开主程序").arg(failedFiles);
}

std::int32_t low32(qint64 value)
{
    // Going through the unsigned 32-bit value keeps the low bits modulo 2^32: 2^32 + 1 gives 1,
    // and 2^31 gives -2147483648.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<quint64>(value)));
}

} // namespace run_figures
