/*
 * Runs PageRecovery's reactions. startLoading arms the wait for the start address. loadEnded
 * either clears the waiting state and notice on success or schedules a retry after a network
 * failure. rendererEnded schedules a reload whose pause grows with the deaths in a run. The
 * single-shot timer calls loadAgain, which asks the hooks to load the address. Delays and
 * classification come from page_recovery's rules, and stop blocks any later reload.
 */
#include "pavlune/page/page_recovery.h"

#include "layers/log/log_rules.h"
#include "pavlune/page/page_recovery_rules.h"

#include <QLoggingCategory>

namespace
{
Q_LOGGING_CATEGORY(lcBrowser, "quorvel.browser")

const char *statusName(TCefTerminationStatus status)
{
    switch (status) {
    case TCefTerminationStatus::TS_NORMAL_TERMINATION:
        return "ended normally";
    case TCefTerminationStatus::TS_ABNORMAL_TERMINATION:
        return "ended abnormally";
    case TCefTerminationStatus::TS_PROCESS_WAS_KILLED:
        return "was killed";
    case TCefTerminationStatus::TS_PROCESS_CRASHED:
        return "crashed";
    }
    return "ended";
}
} // namespace

using page_recovery::LoadOutcome;

PageRecovery::PageRecovery(Hooks hooks, QObject *parent) : QObject(parent), m_hooks(std::move(hooks))
{
    // Single-shot, so a further try is made only after a new failure starts the timer again.
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &PageRecovery::loadAgain);
}

void PageRecovery::startLoading()
{
    // The show sequence's own load replaces a new try that was still to come.
    m_timer.stop();
    m_awaitingLoad = true;
    // So the next network failure waits the first delay again.
    m_retries = 0;
}

void PageRecovery::loadEnded(const QString &url, const std::optional<TCefLoadError> &error)
{
    const LoadOutcome outcome = page_recovery::loadOutcome(error);
    switch (outcome) {
    case LoadOutcome::Aborted:
        // An aborted load is neither logged nor retried.
        return;
    case LoadOutcome::Loaded:
        qCInfo(lcBrowser).noquote() << "page loaded:" << log_rules::loggableAddress(url);
        m_timer.stop();
        m_awaitingLoad = false;
        m_retries = 0;
        // Starts the clock that rendererEnded measures a death's distance from.
        m_sinceGoodLoad.start();
        // hideNotice is called only when a notice was actually shown.
        if (!m_notice.isEmpty())
            m_hooks.hideNotice(m_notice);
        m_notice.clear();
        return;
    case LoadOutcome::NetworkFailure:
    case LoadOutcome::OtherFailure:
        break;
    }
    // error is set here, since the no-error case returned as Loaded.
    qCWarning(lcBrowser).noquote() << "page load failed:" << log_rules::loggableAddress(url) << "- error"
                                   << error->code;
    // Once the page has loaded, m_awaitingLoad is false, so failures of the page's own navigations
    // are not retried.
    if (!m_awaitingLoad || m_stopped || outcome == LoadOutcome::OtherFailure)
        return;
    // A failure that the user's F5 brought while a try was already due changes nothing.
    if (m_timer.isActive())
        return;
    ++m_retries;
    // Tries 1, 2, 3 and 4 wait 2000, 4000, 8000 and then 10000 ms, the cap.
    const int delay = page_recovery::retryDelayMs(m_retries);
    qCInfo(lcBrowser) << "server unreachable: trying again in" << delay << "ms, try" << m_retries;
    notify(page_recovery::retryText());
    m_timer.start(delay);
}

void PageRecovery::rendererEnded(TCefTerminationStatus status, int exitCode)
{
    if (!page_recovery::restartsAfter(status)) {
        qCInfo(lcBrowser) << "renderer process" << statusName(status);
        return;
    }
    // -1 when no good load came since the previous death. Invalidating it makes the next death
    // without a load count as -1 as well, which continues the run.
    const qint64 sinceGoodLoad = m_sinceGoodLoad.isValid() ? m_sinceGoodLoad.elapsed() : -1;
    m_sinceGoodLoad.invalidate();
    m_deathsInRun = page_recovery::deathInRun(m_deathsInRun, sinceGoodLoad);
    // Deaths 1, 2, 3 … in a run wait 1000, 2000, 4000 … ms. The sixth would be 32000 and is capped
    // at 30000.
    const int delay = page_recovery::restartDelayMs(m_deathsInRun);
    qCWarning(lcBrowser) << "renderer process" << statusName(status) << "with exit code" << exitCode
                         << "- death" << m_deathsInRun << "in a row, loading the page again in" << delay
                         << "ms";
    // The death is still counted and logged after stop, but nothing is scheduled.
    if (m_stopped)
        return;
    // Marks the reload as awaited, so a network failure of that load is retried.
    m_awaitingLoad = true;
    m_retries = 0;
    notify(page_recovery::restartText());
    m_timer.start(delay);
}

void PageRecovery::stop()
{
    m_stopped = true;
    m_timer.stop();
}

void PageRecovery::notify(const QString &text)
{
    // Remembered so a later good load can hide it.
    m_notice = text;
    m_hooks.showNotice(text);
}

void PageRecovery::loadAgain()
{
    // Checked again because the timer may already have fired before stop ran.
    if (m_stopped)
        return;
    qCInfo(lcBrowser) << "loading the page again";
    m_hooks.loadStartAddress();
}
