#pragma once

#include "pavlune/printing/print_outcome.h"

#include <QString>
#include <QStringList>

// What the system's print spooler (CUPS, the Windows spooler) says of a job and of a printer, and
// what that means for the page: plain values, read by spooler_status.h.
namespace receipt
{

// A job as the spooler sees it. Gone: the spooler no longer knows the job (or cannot be asked).
enum class SpoolerJobState { Waiting, Held, Printing, Stopped, Completed, Canceled, Aborted, Gone };

// A printer as the spooler sees it. Reasons are IPP's printer-state-reasons keywords
// ("media-empty-error", "paused", "offline-report" …); the Windows spooler's status bits are read
// into the same words.
struct SpoolerPrinter {
    bool known = false; // the spooler answered and has a printer of that name
    bool stopped = false;
    bool accepting = true;
    QStringList reasons;
    QString message; // the spooler's own words for the state, for the log (CUPS only)

    bool operator==(const SpoolerPrinter &) const = default;
};

// True for the states a job does not leave again.
bool isEndedJobState(SpoolerJobState state);

// "waiting", "held", …, "gone": for the log.
QString spoolerJobStateName(SpoolerJobState state);

// The printer's condition read off its state and reasons; an unknown printer is unreachable.
PrinterCondition conditionOf(const SpoolerPrinter &printer);

// Why a job that ended in this state failed: None when it completed (or has not ended yet);
// Unknown when it is gone without having been seen completed; for an aborted or canceled job the
// fault the printer shows, or Refused when it shows none.
FailureReason reasonForEndedJob(SpoolerJobState state, const SpoolerPrinter &printer);

} // namespace receipt
