#pragma once

#include "pavlune/printing/spooler_status_rules.h"

#include <QString>

// Asks the system's print spooler about one job or one printer. Each call is made on a printing
// thread, never the window thread, and is bounded: a spooler that does not run or does not answer
// within a few seconds reads as a job that is gone and a printer that is not known.
namespace receipt
{

// The job the spooler numbered jobId on the printer (a CUPS instance "queue/instance" names its queue).
SpoolerJobState spoolerJobState(const QString &printerName, int jobId);

SpoolerPrinter spoolerPrinter(const QString &printerName);

} // namespace receipt
