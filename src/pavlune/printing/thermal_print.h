#pragma once

#include "layers/escpos/thermal_printer.h"
#include "pavlune/printing/named_printer.h"
#include "pavlune/printing/print_outcome.h"
#include "pavlune/printing/print_queue.h"
#include "pavlune/printing/receipt_layout.h"

namespace receipt
{

// Where a thermal printer is reached: "host:port" (port 9100 when absent) or a device path.
escpos::Endpoint endpointOf(const NamedPrinter &printer);

// The ESC/POS bytes of one receipt on a thermal printer: laid out as on any printer, at the print
// head's dots, as a raster image, then the cut. Throws std::runtime_error for a setting or a
// document that cannot be printed.
QByteArray thermalReceiptBytes(const QString &jobText, const NamedPrinter &printer,
                               const TextMeasure &measure);

// The thermal printer's step for one job of a queue: prints it and says what the printer said.
PrintAttempt printOnThermalPrinter(const QString &jobText, const PrintJobSettings &settings);

// The job's failure for a printer's answer; None for a printed job.
FailureReason failureOf(escpos::JobOutcome outcome);

PrinterCondition conditionOf(const escpos::StatusReading &reading);

// Asks a thermal printer how it is.
PrinterCondition thermalCondition(const NamedPrinter &printer);

// Pulses the cash drawer on a thermal printer; None when the printer took the pulse.
FailureReason pulseDrawer(const NamedPrinter &printer);

} // namespace receipt
