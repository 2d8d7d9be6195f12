/*
 * Turns a receipt document into ESC/POS bytes for a thermal printer, sends them, and also reads
 * the printer's status and pulses its cash drawer. A receipt goes through thermalReceiptBytes,
 * where the settings texts become print parameters, the layout is made at the print head's dots
 * and then encoded. endpointOf chooses where the bytes go, escpos::printJob sends them, and
 * failureOf turns the printer's answer into the queue's failure reason. conditionOf maps a status
 * reading to the condition shown for a printer. No state is kept between calls.
 */
#include "pavlune/printing/thermal_print.h"

#include "pavlune/printing/receipt_escpos.h"
#include "pavlune/printing/receipt_layout.h"
#include "pavlune/printing/text_width_mm.h"

#include <stdexcept>

namespace receipt
{

escpos::Endpoint endpointOf(const NamedPrinter &printer)
{
    escpos::Endpoint endpoint;
    // Only a USB device connection uses a device path; every other connection kind is sent over
    // TCP to the printer's host and port.
    if (printer.connection == PrinterConnection::UsbDevice) {
        endpoint.kind = escpos::Endpoint::Kind::Device;
        endpoint.devicePath = printer.device;
        return endpoint;
    }
    endpoint.kind = escpos::Endpoint::Kind::Tcp;
    endpoint.host = printer.host;
    endpoint.port = printer.port;
    return endpoint;
}

QByteArray thermalReceiptBytes(const QString &jobText, const NamedPrinter &printer,
                               const TextMeasure &measure)
{
    const PrintParameters parameters = readPrintParameters(printer.texts, QLocale::system());
    // Both the horizontal and the vertical resolution are the printer's single dotsPerInch, and
    // the width in dots bounds the layout.
    const PrinterMetrics metrics{printer.dotsPerInch, printer.dotsPerInch, printer.widthDots};
    const ReceiptLayout layout = layoutReceipt(jobText, parameters, metrics, measure, QLocale::system());
    // A layout that fails throws with the layout's own error text, so no bytes exist for a job
    // that cannot be laid out.
    if (!layout.ok())
        throw std::runtime_error(layout.error.toStdString());
    return escposReceipt(layout.ops, metrics, printer.cut);
}

FailureReason failureOf(escpos::JobOutcome outcome)
{
    switch (outcome) {
    case escpos::JobOutcome::Printed:
        return FailureReason::None;
    case escpos::JobOutcome::PaperOut:
        return FailureReason::PaperOut;
    case escpos::JobOutcome::CoverOpen:
        return FailureReason::CoverOpen;
    case escpos::JobOutcome::Offline:
        return FailureReason::Offline;
    case escpos::JobOutcome::TimedOut:
        return FailureReason::TimedOut;
    case escpos::JobOutcome::Unknown:
        return FailureReason::Unknown;
    }
    // Reached only for a value outside the listed cases, which reads as Unknown.
    return FailureReason::Unknown;
}

PrintAttempt printOnThermalPrinter(const QString &jobText, const PrintJobSettings &settings)
{
    // The resolution is captured by value, so the measuring lambda never asks for the primary
    // screen while the layout runs.
    const double screenDpi = settings.screenDpi;
    const QByteArray bytes =
        thermalReceiptBytes(jobText, settings.printer, [screenDpi](const QString &text, int size) {
            return textWidthMmAt(text, size, screenDpi);
        });
    const escpos::JobResult result = escpos::printJob(endpointOf(settings.printer), bytes);
    PrintAttempt attempt;
    attempt.reason = failureOf(result.outcome);
    // Any reason but None marks the attempt as failed; the printer's detail text is kept in both
    // cases.
    attempt.kind =
        attempt.reason == FailureReason::None ? PrintAttempt::Kind::Printed : PrintAttempt::Kind::Failed;
    attempt.text = result.detail;
    return attempt;
}

PrinterCondition conditionOf(const escpos::StatusReading &reading)
{
    PrinterCondition condition;
    condition.reachable = reading.reachable;
    // Offline is reported only when neither an open cover nor missing paper accounts for it. For
    // example, a reading with both offline and coverOpen set gives coverOpen only.
    condition.offline = reading.status.offline && !reading.status.coverOpen && !reading.status.paperOut;
    condition.coverOpen = reading.status.coverOpen;
    condition.paperOut = reading.status.paperOut;
    condition.paperNearEnd = reading.status.paperNearEnd;
    return condition;
}

PrinterCondition thermalCondition(const NamedPrinter &printer)
{
    return conditionOf(escpos::readStatus(endpointOf(printer)));
}

FailureReason pulseDrawer(const NamedPrinter &printer)
{
    // The pulse is sent as a job of its own along the same path as a receipt, so its outcome maps
    // through failureOf.
    const QByteArray pulse = escpos::drawerPulse(printer.drawerPin, printer.drawerOnMs, printer.drawerOffMs);
    return failureOf(escpos::printJob(endpointOf(printer), pulse).outcome);
}

} // namespace receipt
