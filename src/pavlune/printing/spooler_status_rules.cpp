/*
 * Pure mappings from spooler answers to what the page reports: job state names for the log, which
 * states are final, a printer's condition read off its state-reason keywords, and the failure
 * reason for an ended job. conditionOf trims and lower-cases each reason and strips its severity
 * suffix before sorting it into paper, cover or offline. reasonForEndedJob consults that condition
 * only for aborted and canceled jobs.
 */
#include "pavlune/printing/spooler_status_rules.h"

#include <array>
#include <utility>

namespace receipt
{

namespace
{

// One pair per enumerator; a value not in the table gets an empty name.
constexpr std::array<std::pair<SpoolerJobState, const char *>, 8> jobStateNames{
    {{SpoolerJobState::Waiting, "waiting"},
     {SpoolerJobState::Held, "held"},
     {SpoolerJobState::Printing, "printing"},
     {SpoolerJobState::Stopped, "stopped"},
     {SpoolerJobState::Completed, "completed"},
     {SpoolerJobState::Canceled, "canceled"},
     {SpoolerJobState::Aborted, "aborted"},
     {SpoolerJobState::Gone, "gone"}}};

// A reason's keyword without its severity: "media-empty-error", "media-empty-warning" and
// "media-empty-report" all say the same of the printer.
QString keywordOf(const QString &reason)
{
    // "media-empty-error" gives "media-empty"; at most one suffix is removed.
    for (const QLatin1String suffix :
         {QLatin1String("-error"), QLatin1String("-warning"), QLatin1String("-report")})
        if (reason.endsWith(suffix))
            return reason.chopped(suffix.size());
    return reason;
}

bool isOneOf(const QString &keyword, std::initializer_list<const char *> keywords)
{
    for (const char *candidate : keywords)
        if (keyword == QLatin1String(candidate))
            return true;
    return false;
}

} // namespace

bool isEndedJobState(SpoolerJobState state)
{
    // Gone counts as ended: the spooler no longer tracks the job, so it cannot change again.
    return state == SpoolerJobState::Completed || state == SpoolerJobState::Canceled ||
           state == SpoolerJobState::Aborted || state == SpoolerJobState::Gone;
}

QString spoolerJobStateName(SpoolerJobState state)
{
    for (const auto &[value, name] : jobStateNames)
        if (value == state)
            return QLatin1String(name);
    return QString();
}

PrinterCondition conditionOf(const SpoolerPrinter &printer)
{
    PrinterCondition condition;
    // An unknown printer is only marked unreachable; its other flags keep their defaults.
    if (!printer.known) {
        condition.reachable = false;
        return condition;
    }
    // A stopped queue starts as offline, and its reasons may add other faults.
    condition.offline = printer.stopped;
    for (const QString &reason : printer.reasons) {
        // " Media-Empty-Warning " becomes "media-empty".
        const QString keyword = keywordOf(reason.trimmed().toLower());
        // Each reason sets at most one flag, the first branch that matches; several reasons can
        // set several flags.
        if (keyword.startsWith(QLatin1String("media-empty")) || keyword == QLatin1String("media-needed"))
            condition.paperOut = true;
        else if (isOneOf(keyword, {"media-low", "media-near-empty"}))
            condition.paperNearEnd = true;
        else if (isOneOf(keyword, {"door-open", "cover-open", "interlock-open"}))
            condition.coverOpen = true;
        else if (keyword.startsWith(QLatin1String("offline")) ||
                 isOneOf(keyword, {"connecting-to-device", "shutdown"}))
            condition.offline = true;
    }
    return condition;
}

FailureReason reasonForEndedJob(SpoolerJobState state, const SpoolerPrinter &printer)
{
    switch (state) {
    case SpoolerJobState::Aborted:
    case SpoolerJobState::Canceled: {
        // A stopped queue also reads offline; the paper or the cover that stopped it is what staff
        // can mend, so it is named first.
        const PrinterCondition condition = conditionOf(printer);
        if (condition.paperOut)
            return FailureReason::PaperOut;
        if (condition.coverOpen)
            return FailureReason::CoverOpen;
        // An unreachable printer is reported as offline too.
        if (!condition.reachable || condition.offline)
            return FailureReason::Offline;
        // A job aborted or canceled while the printer shows no fault was refused.
        return FailureReason::Refused;
    }
    case SpoolerJobState::Gone:
        return FailureReason::Unknown;
    default:
        // Completed, and any state that has not ended yet, carries no failure.
        return FailureReason::None;
    }
}

} // namespace receipt
