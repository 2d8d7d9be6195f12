#pragma once

#include "layers/escpos/thermal_printer.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <memory>

namespace escpos
{

// One connection to a thermal printer, every wait bounded by the caller: a TCP connection (port
// 9100), or the printer's device (Linux: /dev/usb/lp0, opened non-blocking; Windows: the system
// printer of that name, sent raw through the spooler, which passes no answer back). One
// implementation per platform (thermal_link_linux.cpp, thermal_link_win.cpp).
class ThermalLink
{
public:
    enum class Result {
        Ok,
        Refused,  // nobody there: connection refused, host unreachable, no such device
        TimedOut, // the bound passed first
        Lost,     // the printer closed or reset the connection, or the device went away
        Failed    // anything else
    };

    ThermalLink();
    ~ThermalLink(); // closes
    ThermalLink(const ThermalLink &) = delete;
    ThermalLink &operator=(const ThermalLink &) = delete;

    Result open(const Endpoint &endpoint, int timeoutMs);
    // Whether the printer's answers come back over this link.
    bool answers() const;
    // Sends every byte within timeoutMs; bytesWritten() counts what went, also on failure.
    Result write(QByteArrayView bytes, int timeoutMs);
    // Waits up to timeoutMs for bytes from the printer and appends all that have arrived.
    Result read(QByteArray &into, int timeoutMs);
    qint64 bytesWritten() const;
    // Why the last call did not succeed, for the log.
    QString detail() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace escpos
