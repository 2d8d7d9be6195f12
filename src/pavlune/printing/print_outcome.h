#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// What the page learns of a receipt job and of a printer: the job's state, the single reason of a
// failed job, and the conditions a printer reports. The names are what the page reads; they never
// change once published.
namespace receipt
{

enum class JobState { Waiting, Printing, Printed, Failed };

// Why a job failed. Unknown means the shell cannot tell whether anything printed: it is never
// reported as printed.
enum class FailureReason {
    None,
    PaperOut,
    CoverOpen,
    Offline,
    Refused,
    TimedOut,
    UnknownPrinter,
    Interrupted,
    Unknown
};

// "waiting", "printing", "printed", "failed".
QString jobStateName(JobState state);
std::optional<JobState> jobStateFromName(const QString &name);

// "paper-out", "cover-open", "offline", "refused", "timed-out", "unknown-printer", "interrupted",
// "unknown"; empty for None.
QString failureReasonName(FailureReason reason);
std::optional<FailureReason> failureReasonFromName(const QString &name);

// What a printer says of itself. Paper near its end is a warning, not a fault.
struct PrinterCondition {
    bool reachable = true; // the shell could ask the printer or its spooler at all
    bool offline = false;
    bool paperOut = false;
    bool paperNearEnd = false;
    bool coverOpen = false;

    bool operator==(const PrinterCondition &) const = default;
};

// The condition as the page reads it: "ready", or the faults and warnings in a fixed order
// ("unreachable", "offline", "cover-open", "paper-out", "paper-near-end").
QStringList conditionNames(const PrinterCondition &condition);

// The reason a job fails for, when the printer is in this condition before it starts; None when
// the printer can take the job (paper near its end included).
FailureReason blockingReason(const PrinterCondition &condition);

} // namespace receipt
