#include "pavlune/page/page_recovery_rules.h"

#include <algorithm>

namespace page_recovery
{

namespace
{
int doublingDelay(int nth, int first, int most)
{
    qint64 delay = first;
    for (int i = 1; i < nth && delay < most; ++i)
        delay *= 2;
    return static_cast<int>(std::min<qint64>(delay, most));
}
} // namespace

bool restartsAfter(TCefTerminationStatus status)
{
    return status != TCefTerminationStatus::TS_NORMAL_TERMINATION;
}

int deathInRun(int previousDeathsInRun, qint64 msSinceGoodLoad)
{
    if (msSinceGoodLoad >= deathRunResetMs)
        return 1;
    return std::max(previousDeathsInRun, 0) + 1;
}

int restartDelayMs(int deathInRun)
{
    return doublingDelay(deathInRun, firstRestartDelayMs, maxRestartDelayMs);
}

LoadOutcome loadOutcome(const std::optional<TCefLoadError> &error)
{
    if (!error)
        return LoadOutcome::Loaded;
    // The network stack's codes: -3 aborted, -7 timed out, -21 network changed; -100 to -199 are
    // the connection's own (refused, reset, unreachable, no internet), its name lookup included.
    const int code = error->code;
    if (code == -3)
        return LoadOutcome::Aborted;
    bool network = false;
    switch (error->domain) {
    case TCefLoadErrorDomain::Connection:
    case TCefLoadErrorDomain::Dns:
        network = true;
        break;
    case TCefLoadErrorDomain::Internal:
        network = code == -7 || code == -21 || (code <= -100 && code >= -199);
        break;
    case TCefLoadErrorDomain::Http:
        // -324: the server closed the connection without an answer, as one that is starting does.
        network = code == -324;
        break;
    case TCefLoadErrorDomain::HttpStatus:
        // A gateway in front of the web application answers for it while it is down.
        network = code == 502 || code == 503 || code == 504;
        break;
    case TCefLoadErrorDomain::Certificate:
    case TCefLoadErrorDomain::Ftp:
        break;
    }
    return network ? LoadOutcome::NetworkFailure : LoadOutcome::OtherFailure;
}

int retryDelayMs(int attempt)
{
    return doublingDelay(attempt, firstRetryDelayMs, maxRetryDelayMs);
}

QString restartText()
{
    return QStringLiteral("页面异常退出,正在重新加载");
}

QString retryText()
{
    return QStringLiteral("服务器连接失败,正在重试");
}

} // namespace page_recovery
