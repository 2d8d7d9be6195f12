// Jobs and status readings against the simulated thermal printer: over TCP on 127.0.0.1 and over
// the pseudo-terminal that stands for its USB device, with the faults a shop's printer has.
#include "demo/escpos_simulator.h"
#include "layers/escpos/escpos_commands.h"
#include "layers/escpos/thermal_printer.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <arpa/inet.h>
#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace escpos;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace
{

enum class Via { Tcp, Device };

const char *nameOf(Via via)
{
    return via == Via::Tcp ? "TCP" : "device";
}

// A receipt-like picture in pure black and white, 576 dots wide as on 80 mm paper.
QImage receiptPicture(int rows)
{
    QImage image(576, rows, QImage::Format_RGB32);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, (x / 7 + y / 5) % 3 == 0 ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
    return image;
}

QByteArray receiptCommands(const QImage &picture)
{
    return initialize() + rasterImage(picture) + cut(CutMode::Partial);
}

bool sameDots(const QImage &printed, const QImage &sent)
{
    return printed.convertToFormat(QImage::Format_RGB32) == sent.convertToFormat(QImage::Format_RGB32);
}

// Waits for a condition the simulator's thread makes true.
bool waitFor(const std::function<bool()> &condition, std::chrono::milliseconds timeout = 10s)
{
    const Clock::time_point end = Clock::now() + timeout;
    while (!condition()) {
        if (Clock::now() > end)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

class ThermalPrinter : public ::testing::Test
{
protected:
    void startPrinter(int rowsPerSecond = 0)
    {
        ASSERT_TRUE(output.isValid());
        printer =
            std::make_unique<EscposSimulator>(EscposSimulator::Options{0, output.path(), rowsPerSecond});
        ASSERT_TRUE(printer->start()) << printer->errorText().toStdString();
    }

    Endpoint endpoint(Via via) const
    {
        Endpoint endpoint;
        if (via == Via::Tcp) {
            endpoint.host = QStringLiteral("127.0.0.1");
            endpoint.port = printer->port();
        } else {
            endpoint.kind = Endpoint::Kind::Device;
            endpoint.devicePath = printer->devicePath();
        }
        return endpoint;
    }

    QTemporaryDir output;
    std::unique_ptr<EscposSimulator> printer;
};

} // namespace

TEST_F(ThermalPrinter, AJobIsPrintedAndThePrinterSaysWhenItIsDone)
{
    for (const Via via : {Via::Tcp, Via::Device}) {
        startPrinter();
        const QImage picture = receiptPicture(600);
        const JobResult result =
            printJob(endpoint(via), receiptCommands(picture) + drawerPulse(0, 100, 200), Bounds{});
        EXPECT_EQ(result.outcome, JobOutcome::Printed) << nameOf(via) << ": " << result.detail.toStdString();
        EXPECT_TRUE(result.bytesSent);
        EXPECT_EQ(result.after, PrinterStatus{});
        ASSERT_EQ(printer->printedCount(), 1) << nameOf(via);
        EXPECT_TRUE(sameDots(printer->printed().first(), picture)) << nameOf(via);
        const QString png = QDir(output.path()).filePath(QStringLiteral("receipt-1.png"));
        EXPECT_TRUE(sameDots(QImage(png), picture)) << nameOf(via) << ": " << png.toStdString();
        // The pulse follows the cut, and the marker follows the pulse.
        EXPECT_EQ(printer->drawerPulses(), 1) << nameOf(via);
        printer->stop();
        QFile::remove(png);
    }
}

TEST_F(ThermalPrinter, APrinterThatCannotPrintIsSentNothing)
{
    const struct {
        const char *fault;
        void (EscposSimulator::*set)(bool);
        JobOutcome outcome;
    } cases[] = {
        {"paper out", &EscposSimulator::setPaperOut, JobOutcome::PaperOut},
        {"cover open", &EscposSimulator::setCoverOpen, JobOutcome::CoverOpen},
        {"offline", &EscposSimulator::setOffline, JobOutcome::Offline},
    };
    for (const auto &c : cases)
        for (const Via via : {Via::Tcp, Via::Device}) {
            startPrinter();
            (printer.get()->*c.set)(true);
            const JobResult refused = printJob(endpoint(via), receiptCommands(receiptPicture(64)));
            EXPECT_EQ(refused.outcome, c.outcome) << c.fault << " via " << nameOf(via);
            EXPECT_FALSE(refused.bytesSent) << c.fault << " via " << nameOf(via);

            // Nothing of the refused job waits in the printer: once it can print, the next job
            // is the only one that comes out.
            (printer.get()->*c.set)(false);
            const QImage next = receiptPicture(32);
            EXPECT_EQ(printJob(endpoint(via), receiptCommands(next)).outcome, JobOutcome::Printed);
            ASSERT_EQ(printer->printedCount(), 1) << c.fault << " via " << nameOf(via);
            EXPECT_TRUE(sameDots(printer->printed().first(), next)) << c.fault << " via " << nameOf(via);
            printer->stop();
        }
}

TEST_F(ThermalPrinter, ACoverOpenedOrPaperRunningOutDuringAJobEndsItAtOnce)
{
    const struct {
        const char *fault;
        void (EscposSimulator::*set)(bool);
        JobOutcome outcome;
    } cases[] = {
        {"cover opened", &EscposSimulator::setCoverOpen, JobOutcome::CoverOpen},
        {"paper ran out", &EscposSimulator::setPaperOut, JobOutcome::PaperOut},
    };
    for (const auto &c : cases)
        for (const Via via : {Via::Tcp, Via::Device}) {
            // 2,000 rows at 400 rows a second: five seconds of printing.
            startPrinter(400);
            const Endpoint where = endpoint(via);
            auto job = std::async(std::launch::async,
                                  [&] { return printJob(where, receiptCommands(receiptPicture(2000))); });
            ASSERT_TRUE(waitFor([&] { return printer->printing(); })) << c.fault << " via " << nameOf(via);
            (printer.get()->*c.set)(true);
            const Clock::time_point faulted = Clock::now();
            ASSERT_EQ(job.wait_for(3s), std::future_status::ready) << c.fault << " via " << nameOf(via);
            const JobResult result = job.get();
            EXPECT_LT(Clock::now() - faulted, 3s);
            EXPECT_EQ(result.outcome, c.outcome)
                << c.fault << " via " << nameOf(via) << ": " << result.detail.toStdString();
            EXPECT_TRUE(result.bytesSent);
            EXPECT_EQ(printer->printedCount(), 0) << c.fault << " via " << nameOf(via);
            printer->stop();
        }
}

TEST_F(ThermalPrinter, PaperNearItsEndStillPrintsAndIsReported)
{
    for (const Via via : {Via::Tcp, Via::Device}) {
        startPrinter();
        printer->setPaperNearEnd(true);
        const JobResult result = printJob(endpoint(via), receiptCommands(receiptPicture(40)));
        EXPECT_EQ(result.outcome, JobOutcome::Printed) << nameOf(via);
        EXPECT_TRUE(result.after.paperNearEnd) << nameOf(via);
        EXPECT_FALSE(result.after.paperOut) << nameOf(via);
        EXPECT_EQ(printer->printedCount(), 1) << nameOf(via);
        printer->stop();
    }
}

TEST_F(ThermalPrinter, TheStatusSaysWhatThePrinterSays)
{
    const auto status = [](bool offline, bool coverOpen, bool paperOut, bool paperNearEnd) {
        PrinterStatus status;
        status.offline = offline;
        status.coverOpen = coverOpen;
        status.paperOut = paperOut;
        status.paperNearEnd = paperNearEnd;
        return status;
    };
    const struct {
        const char *fault;
        void (EscposSimulator::*set)(bool);
        PrinterStatus expected;
    } cases[] = {
        {"none", nullptr, status(false, false, false, false)},
        {"paper near end", &EscposSimulator::setPaperNearEnd, status(false, false, false, true)},
        {"paper out", &EscposSimulator::setPaperOut, status(true, false, true, true)},
        {"cover open", &EscposSimulator::setCoverOpen, status(true, true, false, false)},
        {"offline", &EscposSimulator::setOffline, status(true, false, false, false)},
    };
    for (const auto &c : cases)
        for (const Via via : {Via::Tcp, Via::Device}) {
            startPrinter();
            if (c.set)
                (printer.get()->*c.set)(true);
            const StatusReading reading = readStatus(endpoint(via));
            EXPECT_TRUE(reading.reachable)
                << c.fault << " via " << nameOf(via) << ": " << reading.detail.toStdString();
            EXPECT_EQ(reading.status, c.expected) << c.fault << " via " << nameOf(via);
            printer->stop();
        }
}

TEST_F(ThermalPrinter, NobodyThereIsOffline)
{
    // A port of 127.0.0.1 that is bound and never listens refuses every connection.
    const int holder = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    socklen_t size = sizeof address;
    ::getsockname(holder, reinterpret_cast<sockaddr *>(&address), &size);

    Endpoint refusing;
    refusing.host = QStringLiteral("127.0.0.1");
    refusing.port = ntohs(address.sin_port);
    Endpoint absent;
    absent.kind = Endpoint::Kind::Device;
    absent.devicePath = QStringLiteral("/dev/usb/lp-none");
    for (const Endpoint &where : {refusing, absent}) {
        const JobResult result = printJob(where, receiptCommands(receiptPicture(8)));
        EXPECT_EQ(result.outcome, JobOutcome::Offline) << result.detail.toStdString();
        EXPECT_FALSE(result.bytesSent);
        EXPECT_FALSE(result.detail.isEmpty());
        const StatusReading reading = readStatus(where);
        EXPECT_FALSE(reading.reachable);
        EXPECT_FALSE(reading.detail.isEmpty());
    }
    ::close(holder);
}

TEST_F(ThermalPrinter, APrinterThatStopsReadingTimesOutWithinTheBounds)
{
    // Far more than the socket buffers on both sides hold.
    const QByteArray band = rasterImage(receiptPicture(256));
    QByteArray large = initialize();
    while (large.size() < 8 * 1024 * 1024)
        large += band;
    const Bounds bounds{1000, 500, 1000, 1000};
    const auto boundsTotal =
        std::chrono::milliseconds(bounds.connectMs + bounds.statusMs + bounds.writeMs + bounds.finishMs);
    const struct {
        const char *name;
        qint64 readLimit;
        bool bytesSent;
    } cases[] = {
        {"reads nothing", 0, false},
        {"reads the status requests and a little of the job", 4096, true},
    };
    for (const auto &c : cases) {
        startPrinter();
        printer->setReadLimit(c.readLimit);
        const Clock::time_point start = Clock::now();
        const JobResult result = printJob(endpoint(Via::Tcp), large, bounds);
        const auto took = Clock::now() - start;
        EXPECT_EQ(result.outcome, JobOutcome::TimedOut) << c.name << ": " << result.detail.toStdString();
        EXPECT_EQ(result.bytesSent, c.bytesSent) << c.name;
        EXPECT_LT(took, boundsTotal + 1s) << c.name;
        EXPECT_EQ(printer->printedCount(), 0);
        printer->stop();
    }
}

TEST_F(ThermalPrinter, AConnectionResetDuringAJobMayHavePrintedAndIsUnknown)
{
    startPrinter();
    printer->setResetAfter(64 * 1024);
    const JobResult result = printJob(endpoint(Via::Tcp), receiptCommands(receiptPicture(4000)));
    EXPECT_EQ(result.outcome, JobOutcome::Unknown) << result.detail.toStdString();
    EXPECT_TRUE(result.bytesSent);
    EXPECT_EQ(printer->printedCount(), 0);
}
