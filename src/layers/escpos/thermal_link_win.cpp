/*
 * Implements ThermalLink on Windows with two channels: a Winsock TCP socket set to non-blocking,
 * whose writes and reads loop with WSAPoll against a deadline, or a raw spooler job opened by
 * printer name, which only takes bytes. Impl holds whichever handle open() created, whether a
 * spooled document and page are started, the bytes written since open and the last failure text.
 * answers() and read() work only on the socket, so callers check answers() before waiting for
 * status.
 */
#include "layers/escpos/thermal_link.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>
#include <winspool.h>

#include <algorithm>
#include <chrono>
#include <string>

namespace escpos
{

namespace
{

using Clock = std::chrono::steady_clock;

// Rounds up so a sub-millisecond remainder still waits 1 ms; a passed deadline gives 0.
int remainingMs(Clock::time_point deadline)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? int(left) : 0;
}

QString socketErrorText(int error)
{
    return QStringLiteral("Winsock error %1").arg(error);
}

ThermalLink::Result resultOf(int error)
{
    // Winsock errors meaning the connection is gone become Lost; all others are Failed.
    switch (error) {
    case WSAECONNRESET:
    case WSAECONNABORTED:
    case WSAENOTCONN:
    case WSAESHUTDOWN:
        return ThermalLink::Result::Lost;
    default:
        return ThermalLink::Result::Failed;
    }
}

bool startWinsock()
{
    // A function-local static runs WSAStartup once, on the first TCP open, and caches its result;
    // a failed start is not retried.
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}

} // namespace

// TCP through Winsock; a USB printer through the spooler by its printer name, as raw data. The
// spooler takes the job and passes no answer of the printer back, so such a job is never known
// to be printed. Names are looked up by the system without a bound of our own.
struct ThermalLink::Impl {
    SOCKET socket = INVALID_SOCKET;
    HANDLE printer = nullptr;
    bool documentStarted = false;
    qint64 written = 0;
    QString detail;

    ~Impl() { closeAll(); }

    void closeAll()
    {
        // Each handle is reset after closing, so open() may call this on a fresh or a used Impl.
        if (socket != INVALID_SOCKET)
            closesocket(socket);
        socket = INVALID_SOCKET;
        // A started document is ended, page first, before its printer handle closes.
        if (documentStarted) {
            EndPagePrinter(printer);
            EndDocPrinter(printer);
        }
        documentStarted = false;
        if (printer)
            ClosePrinter(printer);
        printer = nullptr;
    }

    Result fail(Result result, const QString &text)
    {
        detail = text;
        return result;
    }

    // Waits for the socket to be ready for events; false when the deadline passed first.
    bool waitFor(short events, Clock::time_point deadline)
    {
        // Polls once: a timeout returns false, readiness returns true and the next send or recv
        // tells what happened.
        const int left = remainingMs(deadline);
        if (left <= 0)
            return false;
        WSAPOLLFD ready{};
        ready.fd = socket;
        ready.events = events;
        return WSAPoll(&ready, 1, left) != 0;
    }

    Result connectTcp(const Endpoint &endpoint, Clock::time_point deadline)
    {
        const QString where = QStringLiteral("%1:%2").arg(endpoint.host).arg(endpoint.port);
        if (!startWinsock())
            return fail(Result::Failed, QStringLiteral("Winsock did not start"));
        ADDRINFOW hints{};
        hints.ai_socktype = SOCK_STREAM;
        ADDRINFOW *list = nullptr;
        const std::wstring host = endpoint.host.toStdWString();
        const std::wstring service = std::to_wstring(endpoint.port);
        // The lookup runs here without the deadline; a failed lookup is reported as Refused.
        if (GetAddrInfoW(host.c_str(), service.c_str(), &hints, &list) != 0)
            return fail(Result::Refused, QStringLiteral("cannot find %1").arg(endpoint.host));
        Result result = Result::Refused;
        // Refusals move on to the next address; Ok or TimedOut stops. The loop breaks instead of
        // returning so the list is freed on every path.
        for (const ADDRINFOW *address = list; address; address = address->ai_next) {
            result = connectTo(*address, deadline, where);
            if (result == Result::Ok || result == Result::TimedOut)
                break;
        }
        FreeAddrInfoW(list);
        return result;
    }

    Result connectTo(const ADDRINFOW &address, Clock::time_point deadline, const QString &where)
    {
        socket = ::socket(address.ai_family, SOCK_STREAM, IPPROTO_TCP);
        if (socket == INVALID_SOCKET)
            return fail(Result::Failed,
                        QStringLiteral("no socket: %1").arg(socketErrorText(WSAGetLastError())));
        u_long nonBlocking = 1;
        // Non-blocking, so connect returns WSAEWOULDBLOCK at once and the wait below is bounded by
        // the deadline.
        ioctlsocket(socket, FIONBIO, &nonBlocking);
        if (::connect(socket, address.ai_addr, int(address.ai_addrlen)) != 0 &&
            WSAGetLastError() != WSAEWOULDBLOCK) {
            const int error = WSAGetLastError();
            closeAll();
            return fail(Result::Refused, QStringLiteral("%1: %2").arg(where, socketErrorText(error)));
        }
        // Writability means the connection attempt is over; SO_ERROR below says whether it
        // succeeded.
        if (!waitFor(POLLOUT, deadline)) {
            closeAll();
            return fail(Result::TimedOut, QStringLiteral("%1 did not answer the connection").arg(where));
        }
        int error = 0;
        int size = sizeof error;
        getsockopt(socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char *>(&error), &size);
        if (error != 0) {
            closeAll();
            return fail(Result::Refused, QStringLiteral("%1: %2").arg(where, socketErrorText(error)));
        }
        const BOOL on = TRUE;
        // TCP_NODELAY sends the short status requests without waiting to batch them.
        setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char *>(&on), sizeof on);
        return Result::Ok;
    }

    Result openPrinter(const QString &name)
    {
        // OpenPrinterW and DOC_INFO_1W take non-const wide strings, hence the local std::wstring
        // buffers.
        std::wstring printerName = name.toStdWString();
        if (!OpenPrinterW(printerName.data(), &printer, nullptr)) {
            printer = nullptr;
            return fail(Result::Refused,
                        QStringLiteral("no printer named %1 (error %2)").arg(name).arg(GetLastError()));
        }
        std::wstring documentName = L"Receipt";
        // The RAW data type hands the ESC/POS bytes to the printer unchanged rather than through a
        // driver.
        std::wstring dataType = L"RAW";
        DOC_INFO_1W document{documentName.data(), nullptr, dataType.data()};
        if (StartDocPrinterW(printer, 1, reinterpret_cast<LPBYTE>(&document)) == 0) {
            const DWORD error = GetLastError();
            closeAll();
            return fail(Result::Failed, QStringLiteral("the spooler refused the job (error %1)").arg(error));
        }
        documentStarted = true;
        StartPagePrinter(printer);
        return Result::Ok;
    }
};

ThermalLink::ThermalLink() : m_impl(std::make_unique<Impl>()) {}

ThermalLink::~ThermalLink() = default;

ThermalLink::Result ThermalLink::open(const Endpoint &endpoint, int timeoutMs)
{
    // Closes any earlier socket or spooler job and resets the byte count.
    m_impl->closeAll();
    m_impl->written = 0;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    return endpoint.kind == Endpoint::Kind::Tcp ? m_impl->connectTcp(endpoint, deadline)
                                                : m_impl->openPrinter(endpoint.devicePath);
}

bool ThermalLink::answers() const
{
    // Only a TCP socket brings answers back; a spooler job never does.
    return m_impl->socket != INVALID_SOCKET;
}

ThermalLink::Result ThermalLink::write(QByteArrayView bytes, int timeoutMs)
{
    Impl &d = *m_impl;
    if (d.printer) {
        // The spooler writes to its own file: it takes everything at once.
        DWORD done = 0;
        // timeoutMs does not apply on this path. WritePrinter needs a non-const pointer; done
        // counts what the spooler took even when the call fails.
        const bool ok = WritePrinter(d.printer, const_cast<char *>(bytes.data()), DWORD(bytes.size()), &done);
        d.written += done;
        if (!ok || qsizetype(done) != bytes.size())
            return d.fail(Result::Failed,
                          QStringLiteral("the spooler took %1 of %2 bytes").arg(done).arg(bytes.size()));
        return Result::Ok;
    }
    if (d.socket == INVALID_SOCKET)
        return d.fail(Result::Failed, QStringLiteral("not open"));
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    qsizetype done = 0;
    while (done < bytes.size()) {
        // Each send is capped at 1 MiB (1 << 20) since send takes an int length; the loop resumes
        // after what was taken.
        const int count =
            send(d.socket, bytes.data() + done, int(std::min<qsizetype>(bytes.size() - done, 1 << 20)), 0);
        if (count > 0) {
            done += count;
            d.written += count;
            continue;
        }
        const int error = WSAGetLastError();
        // Only WSAEWOULDBLOCK, a full send buffer, leads to a wait; any other error ends the
        // write.
        if (error != WSAEWOULDBLOCK)
            return d.fail(resultOf(error),
                          QStringLiteral("writing to the printer: %1").arg(socketErrorText(error)));
        if (!d.waitFor(POLLOUT, deadline))
            return d.fail(Result::TimedOut, QStringLiteral("the printer took %1 of %2 bytes in %3 ms")
                                                .arg(done)
                                                .arg(bytes.size())
                                                .arg(timeoutMs));
    }
    return Result::Ok;
}

ThermalLink::Result ThermalLink::read(QByteArray &into, int timeoutMs)
{
    Impl &d = *m_impl;
    // A spooler job has no socket, so reading fails at once with Failed.
    if (d.socket == INVALID_SOCKET)
        return d.fail(Result::Failed, QStringLiteral("no answers come back through the spooler"));
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    bool received = false;
    // Drains everything waiting, then returns Ok once recv would block; with nothing yet it waits
    // for readability within the deadline.
    for (;;) {
        char buffer[4096];
        const int count = recv(d.socket, buffer, sizeof buffer, 0);
        if (count > 0) {
            into.append(buffer, count);
            received = true;
            continue;
        }
        if (received)
            return Result::Ok;
        // recv returning 0 means the printer closed its side.
        if (count == 0)
            return d.fail(Result::Lost, QStringLiteral("the printer closed the connection"));
        const int error = WSAGetLastError();
        if (error != WSAEWOULDBLOCK)
            return d.fail(resultOf(error),
                          QStringLiteral("reading from the printer: %1").arg(socketErrorText(error)));
        if (!d.waitFor(POLLIN, deadline))
            return d.fail(Result::TimedOut,
                          QStringLiteral("the printer sent nothing in %1 ms").arg(timeoutMs));
    }
}

qint64 ThermalLink::bytesWritten() const
{
    // Bytes taken since the last open by either channel.
    return m_impl->written;
}

QString ThermalLink::detail() const
{
    // Set by each failure; a call that succeeds leaves the previous text.
    return m_impl->detail;
}

} // namespace escpos
