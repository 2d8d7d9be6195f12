#include "layers/escpos/thermal_printer.h"

#include "layers/escpos/response_reader.h"
#include "layers/escpos/thermal_link.h"

#include <algorithm>
#include <chrono>
#include <initializer_list>
#include <optional>

namespace escpos
{

namespace
{

using Clock = std::chrono::steady_clock;
using Result = ThermalLink::Result;

// How often a printing job asks for the cover and the paper.
constexpr auto pollInterval = std::chrono::milliseconds(200);
// A cover or paper fault ends a job only when this many answers running show it: a printer that
// finds DLE EOT n inside raster data answers it, and one such stray answer must not end a job.
constexpr int faultRoundsToEnd = 2;

int msUntil(Clock::time_point moment)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(moment - Clock::now()).count();
    return int(std::max<long long>(left, 0));
}

// Why a printer in this state cannot take a job; nothing when it can.
std::optional<std::pair<JobOutcome, QString>> blockedBy(const PrinterStatus &status)
{
    if (status.coverOpen)
        return std::pair{JobOutcome::CoverOpen, QStringLiteral("the cover is open")};
    if (status.paperOut)
        return std::pair{JobOutcome::PaperOut, QStringLiteral("the paper is out")};
    if (status.offline || status.error)
        return std::pair{JobOutcome::Offline, QStringLiteral("the printer is offline")};
    return std::nullopt;
}

// What stops a job the printer has begun and needs someone at the printer.
std::optional<std::pair<JobOutcome, QString>> stoppedBy(const PrinterStatus &status)
{
    if (status.coverOpen)
        return std::pair{JobOutcome::CoverOpen, QStringLiteral("the cover was opened during the job")};
    if (status.paperOut)
        return std::pair{JobOutcome::PaperOut, QStringLiteral("the paper ran out during the job")};
    return std::nullopt;
}

class Session
{
public:
    explicit Session(const Bounds &bounds) : m_bounds(bounds) {}

    ThermalLink link;
    ResponseReader reader;

    // Asks DLE EOT n for each n and waits for the answers, each within the status bound.
    Result askStatus(std::initializer_list<int> requests)
    {
        const Result sent = sendRequests(requests, m_bounds.statusMs);
        if (sent != Result::Ok)
            return sent;
        Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(m_bounds.statusMs);
        while (reader.realTimePending() > 0) {
            const int pending = reader.realTimePending();
            const Result received = receive(msUntil(deadline));
            if (received != Result::Ok)
                return received;
            if (reader.realTimePending() < pending)
                deadline = Clock::now() + std::chrono::milliseconds(m_bounds.statusMs);
        }
        return Result::Ok;
    }

    Result sendRequests(std::initializer_list<int> requests, int timeoutMs)
    {
        QByteArray bytes;
        for (const int n : requests) {
            bytes += realTimeStatusRequest(n);
            reader.realTimeAsked(n);
        }
        return link.write(bytes, timeoutMs);
    }

    Result receive(int timeoutMs)
    {
        QByteArray bytes;
        const Result result = link.read(bytes, timeoutMs);
        reader.feed(bytes);
        return result;
    }

private:
    Bounds m_bounds;
};

// The spooler takes the bytes and tells nothing of the printer: the job may or may not print.
JobResult sendUnanswered(Session &session, const QByteArray &commands, const Bounds &bounds)
{
    JobResult result;
    const Result sent = session.link.write(commands, bounds.writeMs);
    result.bytesSent = session.link.bytesWritten() > 0;
    if (sent != Result::Ok) {
        result.outcome = sent == Result::TimedOut ? JobOutcome::TimedOut
                         : result.bytesSent       ? JobOutcome::Unknown
                                                  : JobOutcome::Offline;
        result.detail = session.link.detail();
        return result;
    }
    result.outcome = JobOutcome::Unknown;
    result.detail =
        QStringLiteral("handed to the spooler, which does not say whether the printer printed it");
    return result;
}

} // namespace

StatusReading readStatus(const Endpoint &endpoint, const Bounds &bounds)
{
    StatusReading reading;
    Session session(bounds);
    if (session.link.open(endpoint, bounds.connectMs) != Result::Ok) {
        reading.detail = session.link.detail();
        return reading;
    }
    if (!session.link.answers()) {
        reading.detail = QStringLiteral("the printer's status does not come back through the spooler");
        return reading;
    }
    if (session.askStatus({1, 2, 4}) != Result::Ok) {
        reading.detail = session.link.detail();
        return reading;
    }
    reading.reachable = true;
    reading.status = session.reader.status();
    return reading;
}

JobResult printJob(const Endpoint &endpoint, const QByteArray &commands, const Bounds &bounds)
{
    Session session(bounds);
    qint64 jobStart = 0;
    bool jobBegun = false;
    const auto end = [&](JobOutcome outcome, const QString &detail) {
        JobResult result;
        result.outcome = outcome;
        result.detail = detail;
        result.after = session.reader.status();
        result.bytesSent = jobBegun && session.link.bytesWritten() > jobStart;
        return result;
    };

    if (session.link.open(endpoint, bounds.connectMs) != Result::Ok)
        return end(JobOutcome::Offline, session.link.detail());
    if (!session.link.answers())
        return sendUnanswered(session, commands, bounds);

    // A printer that cannot print is sent nothing: the job can go elsewhere or wait, whole.
    const Result asked = session.askStatus({1, 2, 4});
    if (asked != Result::Ok)
        return end(asked == Result::TimedOut ? JobOutcome::TimedOut : JobOutcome::Offline,
                   session.link.detail());
    if (const auto blocked = blockedBy(session.reader.status()))
        return end(blocked->first, blocked->second);

    jobStart = session.link.bytesWritten();
    jobBegun = true;
    session.reader.markerAsked();
    const Result written = session.link.write(commands + processedMarkerRequest(), bounds.writeMs);
    if (written == Result::TimedOut)
        return end(JobOutcome::TimedOut, session.link.detail());
    if (written != Result::Ok)
        return end(session.link.bytesWritten() > jobStart ? JobOutcome::Unknown : JobOutcome::Offline,
                   session.link.detail());

    // The marker comes back once everything before it is printed. Meanwhile the printer is asked
    // for its cover and paper, one round at a time: while a long job still fills its buffer, the
    // requests wait behind the job's bytes.
    const Clock::time_point finishDeadline = Clock::now() + std::chrono::milliseconds(bounds.finishMs);
    Clock::time_point nextPoll = Clock::now() + pollInterval;
    bool roundOpen = false;
    int faultRounds = 0;
    for (;;) {
        if (session.reader.markersAnswered() > 0)
            return end(JobOutcome::Printed, QString());
        if (roundOpen && session.reader.realTimePending() == 0) {
            roundOpen = false;
            const auto stopped = stoppedBy(session.reader.status());
            faultRounds = stopped ? faultRounds + 1 : 0;
            if (faultRounds >= faultRoundsToEnd)
                return end(stopped->first, stopped->second);
        }
        if (Clock::now() >= finishDeadline)
            return end(JobOutcome::TimedOut,
                       QStringLiteral("the printer did not finish the job in %1 ms").arg(bounds.finishMs));
        if (!roundOpen && Clock::now() >= nextPoll) {
            const Result sent = session.sendRequests({2, 4}, msUntil(finishDeadline));
            if (sent == Result::TimedOut)
                return end(JobOutcome::TimedOut, session.link.detail());
            if (sent != Result::Ok)
                return end(JobOutcome::Unknown, session.link.detail());
            roundOpen = true;
            nextPoll = Clock::now() + pollInterval;
        }
        const Result received =
            session.receive(msUntil(roundOpen ? finishDeadline : std::min(nextPoll, finishDeadline)));
        if (received != Result::Ok && received != Result::TimedOut)
            return end(JobOutcome::Unknown, session.link.detail());
    }
}

} // namespace escpos
