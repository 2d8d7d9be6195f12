#pragma once

#include "layers/escpos/escpos_commands.h"

#include <QByteArray>
#include <QString>

// A thermal printer driven directly: one connection per job, every connect, write and read
// bounded, so a printer that accepts and never reads ends the job instead of holding the thread.
// Calls block; each printer is used from one thread of its own.
namespace escpos
{

struct Endpoint {
    enum class Kind { Tcp, Device };
    Kind kind = Kind::Tcp;
    QString host;        // Tcp
    quint16 port = 9100; // Tcp
    QString devicePath;  // Device: /dev/usb/lp0
};

struct Bounds {
    int connectMs = 3000; // connecting, or opening the device
    int statusMs = 2000;  // one status answer
    int writeMs = 10000;  // the job's bytes written
    int finishMs = 30000; // the printer saying it finished printing
};

// The printer's answer to being asked, before or without a job.
struct StatusReading {
    bool reachable = false;
    PrinterStatus status;
    QString detail; // why it could not be read
};

StatusReading readStatus(const Endpoint &endpoint, const Bounds &bounds = {});

// How a job ended. Printed only when the printer said it finished everything sent.
enum class JobOutcome { Printed, PaperOut, CoverOpen, Offline, TimedOut, Unknown };

struct JobResult {
    JobOutcome outcome = JobOutcome::Unknown;
    QString detail;         // for the log
    PrinterStatus after;    // the last status read (paper near its end, for one)
    bool bytesSent = false; // anything of the job reached the printer
};

// Checks the printer, sends the commands, and waits for the printer to finish them.
JobResult printJob(const Endpoint &endpoint, const QByteArray &commands, const Bounds &bounds = {});

} // namespace escpos
