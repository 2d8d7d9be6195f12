/*
 * Wires the running shell's printer pool to real devices. A follower turns the states the spooler
 * reports into job ends, and per-printer hooks choose between the spooler and the thermal driver
 * by connection kind.
 */
#include "pavlune/printing/printer_devices.h"

#include "pavlune/printing/spooler_status.h"
#include "pavlune/printing/spooler_status_rules.h"
#include "pavlune/printing/thermal_print.h"

namespace receipt
{

namespace
{
std::vector<SpooledJobEnd> followSpoolerJobs(const QString &printerName, const std::vector<int> &jobIds)
{
    std::vector<SpooledJobEnd> ends;
    // Looked up lazily, at most once per call, only when some job ended badly. The result is then
    // reused for every failed job's reason and message.
    std::optional<SpoolerPrinter> printer;
    for (const int id : jobIds) {
        const SpoolerJobState state = spoolerJobState(printerName, id);
        if (state == SpoolerJobState::Completed) {
            ends.push_back({id, JobState::Printed, FailureReason::None, QString()});
            continue;
        }
        // Jobs in any other state are still held by the spooler and are left out of the result, so
        // the queue keeps following them on later polls.
        if (state != SpoolerJobState::Canceled && state != SpoolerJobState::Aborted &&
            state != SpoolerJobState::Gone)
            continue;
        if (!printer)
            printer = spoolerPrinter(printerName);
        ends.push_back({id, JobState::Failed, reasonForEndedJob(state, *printer), printer->message});
    }
    return ends;
}
} // namespace

PrinterPoolHooks shellPrinterHooks(std::function<void(const QString &text)> showError,
                                   std::function<void(const QString &text)> showNotice)
{
    PrinterPoolHooks hooks;
    hooks.showError = std::move(showError);
    hooks.showNotice = std::move(showNotice);
    hooks.thermalDevice = printOnThermalPrinter;
    hooks.follower = followSpoolerJobs;
    hooks.conditionOf = [](const NamedPrinter &printer) {
        // The printer's condition comes from the spooler for system printers and from the thermal
        // driver for all others.
        if (printer.connection == PrinterConnection::System)
            return conditionOf(spoolerPrinter(printer.systemPrinter));
        return thermalCondition(printer);
    };
    // A system printer's drawer is its driver's business; the shell pulses only printers it drives.
    hooks.openDrawer = [](const NamedPrinter &printer) {
        // Refused is reported at once for system printers, without touching the device.
        if (printer.connection == PrinterConnection::System)
            return FailureReason::Refused;
        return pulseDrawer(printer);
    };
    return hooks;
}

} // namespace receipt
