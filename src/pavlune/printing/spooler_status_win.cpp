#include "pavlune/printing/spooler_status.h"

#include <windows.h>

#include <string>
#include <utility>
#include <vector>
#include <winspool.h>

namespace receipt
{

namespace
{

// The spooler's handle of one printer, closed when the call ends.
class PrinterHandle
{
public:
    explicit PrinterHandle(const QString &printerName)
    {
        std::wstring name = printerName.toStdWString();
        if (!OpenPrinterW(name.data(), &m_handle, nullptr))
            m_handle = nullptr;
    }
    ~PrinterHandle()
    {
        if (m_handle)
            ClosePrinter(m_handle);
    }
    PrinterHandle(const PrinterHandle &) = delete;
    PrinterHandle &operator=(const PrinterHandle &) = delete;

    HANDLE get() const { return m_handle; }

private:
    HANDLE m_handle = nullptr;
};

// The printer's status bits in the words of IPP's printer-state-reasons, so that one rule reads
// CUPS and the Windows spooler alike.
const std::pair<DWORD, const char *> printerStatusReasons[] = {
    {PRINTER_STATUS_PAUSED, "paused"},
    {PRINTER_STATUS_ERROR, "other-error"},
    {PRINTER_STATUS_PAPER_JAM, "media-jam-error"},
    {PRINTER_STATUS_PAPER_OUT, "media-empty-error"},
    {PRINTER_STATUS_PAPER_PROBLEM, "media-jam-warning"},
    {PRINTER_STATUS_OFFLINE, "offline-report"},
    {PRINTER_STATUS_NOT_AVAILABLE, "offline-report"},
    {PRINTER_STATUS_SERVER_UNKNOWN, "offline-report"},
    {PRINTER_STATUS_OUTPUT_BIN_FULL, "output-area-full-error"},
    {PRINTER_STATUS_TONER_LOW, "toner-low-report"},
    {PRINTER_STATUS_NO_TONER, "toner-empty-error"},
    {PRINTER_STATUS_DOOR_OPEN, "door-open-error"},
    {PRINTER_STATUS_USER_INTERVENTION, "other-error"},
    {PRINTER_STATUS_OUT_OF_MEMORY, "other-error"},
};

// The job waits on the printer's trouble (the printer's own bits say which); it has not ended.
constexpr DWORD jobStoppedBits = JOB_STATUS_ERROR | JOB_STATUS_OFFLINE | JOB_STATUS_PAPEROUT |
                                 JOB_STATUS_BLOCKED_DEVQ | JOB_STATUS_USER_INTERVENTION;

SpoolerJobState jobStateOf(DWORD status)
{
    if (status & (JOB_STATUS_PRINTED | JOB_STATUS_COMPLETE))
        return SpoolerJobState::Completed;
    if (status & (JOB_STATUS_DELETING | JOB_STATUS_DELETED))
        return SpoolerJobState::Canceled;
    if (status & jobStoppedBits)
        return SpoolerJobState::Stopped;
    if (status & JOB_STATUS_PAUSED)
        return SpoolerJobState::Held;
    if (status & JOB_STATUS_PRINTING)
        return SpoolerJobState::Printing;
    return SpoolerJobState::Waiting;
}

// A structure the spooler fills, asked for with the size it says it needs.
template <typename Query> std::vector<BYTE> queried(Query query)
{
    DWORD needed = 0;
    query(nullptr, 0, &needed);
    if (needed == 0)
        return {};
    std::vector<BYTE> buffer(needed);
    if (!query(buffer.data(), needed, &needed))
        return {};
    return buffer;
}

} // namespace

// The local spooler answers from memory; a printer on a print server that cannot be reached fails
// its OpenPrinterW within the spooler's own timeouts.
SpoolerJobState spoolerJobState(const QString &printerName, int jobId)
{
    const PrinterHandle printer(printerName);
    if (!printer.get())
        return SpoolerJobState::Gone;
    // The spooler forgets a printed job unless the printer keeps printed documents: it is gone.
    const std::vector<BYTE> info = queried([&](BYTE *buffer, DWORD size, DWORD *needed) {
        return GetJobW(printer.get(), static_cast<DWORD>(jobId), 1, buffer, size, needed);
    });
    if (info.empty())
        return SpoolerJobState::Gone;
    return jobStateOf(reinterpret_cast<const JOB_INFO_1W *>(info.data())->Status);
}

SpoolerPrinter spoolerPrinter(const QString &printerName)
{
    SpoolerPrinter result;
    const PrinterHandle printer(printerName);
    if (!printer.get())
        return result;
    const std::vector<BYTE> info = queried([&](BYTE *buffer, DWORD size, DWORD *needed) {
        return GetPrinterW(printer.get(), 2, buffer, size, needed);
    });
    if (info.empty())
        return result;
    const auto *details = reinterpret_cast<const PRINTER_INFO_2W *>(info.data());
    result.known = true;
    result.stopped = (details->Status & PRINTER_STATUS_PAUSED) != 0;
    result.accepting = (details->Status & PRINTER_STATUS_PENDING_DELETION) == 0;
    for (const auto &[bit, reason] : printerStatusReasons)
        if ((details->Status & bit) && !result.reasons.contains(QLatin1String(reason)))
            result.reasons << QLatin1String(reason);
    // "Use printer offline", set by the user, holds every job as an offline printer does.
    if ((details->Attributes & PRINTER_ATTRIBUTE_WORK_OFFLINE) &&
        !result.reasons.contains(QLatin1String("offline-report")))
        result.reasons << QStringLiteral("offline-report");
    return result;
}

} // namespace receipt
