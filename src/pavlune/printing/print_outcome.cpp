/*
 * Translates JobState and FailureReason to and from the names the page reads, through two fixed
 * tables searched one by one, and derives a printer's condition names and the reason a job cannot
 * start from a PrinterCondition. The name functions give an empty text for a value missing from
 * the table; the FromName functions give nullopt for any text that does not match an entry
 * exactly, case included.
 */
#include "pavlune/printing/print_outcome.h"

#include <array>
#include <utility>

namespace receipt
{

namespace
{
constexpr std::array<std::pair<JobState, const char *>, 4> stateNames{{{JobState::Waiting, "waiting"},
                                                                       {JobState::Printing, "printing"},
                                                                       {JobState::Printed, "printed"},
                                                                       {JobState::Failed, "failed"}}};

// There is no entry for None, so failureReasonName(None) is empty and an empty text never reads
// back as a reason.
constexpr std::array<std::pair<FailureReason, const char *>, 8> reasonNames{
    {{FailureReason::PaperOut, "paper-out"},
     {FailureReason::CoverOpen, "cover-open"},
     {FailureReason::Offline, "offline"},
     {FailureReason::Refused, "refused"},
     {FailureReason::TimedOut, "timed-out"},
     {FailureReason::UnknownPrinter, "unknown-printer"},
     {FailureReason::Interrupted, "interrupted"},
     {FailureReason::Unknown, "unknown"}}};
} // namespace

QString jobStateName(JobState state)
{
    for (const auto &[value, name] : stateNames)
        if (value == state)
            return QLatin1String(name);
    return QString();
}

std::optional<JobState> jobStateFromName(const QString &name)
{
    for (const auto &[value, text] : stateNames)
        if (name == QLatin1String(text))
            return value;
    return std::nullopt;
}

QString failureReasonName(FailureReason reason)
{
    for (const auto &[value, name] : reasonNames)
        if (value == reason)
            return QLatin1String(name);
    return QString();
}

std::optional<FailureReason> failureReasonFromName(const QString &name)
{
    for (const auto &[value, text] : reasonNames)
        if (name == QLatin1String(text))
            return value;
    return std::nullopt;
}

QStringList conditionNames(const PrinterCondition &condition)
{
    QStringList names;
    // The order of the checks fixes the order of the names, and several can appear together:
    // offline with the cover open gives offline, cover-open.
    if (!condition.reachable)
        names << QStringLiteral("unreachable");
    if (condition.offline)
        names << QStringLiteral("offline");
    if (condition.coverOpen)
        names << QStringLiteral("cover-open");
    if (condition.paperOut)
        names << QStringLiteral("paper-out");
    if (condition.paperNearEnd)
        names << QStringLiteral("paper-near-end");
    // ready appears only when nothing else was named; paper near its end alone gives
    // paper-near-end, not ready.
    if (names.isEmpty())
        names << QStringLiteral("ready");
    return names;
}

FailureReason blockingReason(const PrinterCondition &condition)
{
    // The first match wins: an unreachable or offline printer gives Offline even with the cover
    // open, then cover, then paper out; paper near its end never blocks.
    if (!condition.reachable || condition.offline)
        return FailureReason::Offline;
    if (condition.coverOpen)
        return FailureReason::CoverOpen;
    if (condition.paperOut)
        return FailureReason::PaperOut;
    return FailureReason::None;
}

} // namespace receipt
