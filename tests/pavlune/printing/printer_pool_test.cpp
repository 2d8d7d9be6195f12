// The printers the page names, each with its own queue and thread: thermal printers driven
// directly (a simulated ESC/POS printer on 127.0.0.1) and a CUPS queue of the test's own, every job
// through the journal, every job ending in exactly one outcome.
#include "demo/escpos_simulator.h"
#include "pavlune/printing/printer_devices.h"
#include "pavlune/printing/printer_pool.h"
#include "pavlune/printing/receipt_fonts.h"
#include "pavlune/printing/receipt_printer_settings.h"
#include "support/own_cupsd.h"
#include "support/scoped_env.h"
#include "support/wait_until.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <map>
#include <optional>

using namespace std::chrono_literals;
using receipt::FailureReason;
using receipt::JobRecord;
using receipt::JobState;
using receipt::NamedPrinter;
using receipt::PrinterConnection;

namespace
{

// A receipt as a JSON array of rows, each row an array of cells with a "title". The first row also
// sets centring, bold and size.
const QString receiptText = QStringLiteral(R"([[{"title":"厨房单","iscenter":1,"isbold":1,"size":14}],)"
                                           R"([{"title":"宫保鸡丁"},{"title":"1"},{"title":"28.00"}]])");

// A thermal printer reached over TCP on loopback at the given port, with every other field left at
// its default.
NamedPrinter thermal(const QString &name, quint16 port)
{
    NamedPrinter printer;
    printer.name = name;
    printer.connection = PrinterConnection::Tcp;
    printer.host = QStringLiteral("127.0.0.1");
    printer.port = port;
    return printer;
}

// A port that refuses connections: bound by nobody once the probe closes it.
quint16 closedPort()
{
    QTcpServer probe;
    // Port 0 lets the system pick a free port. Once it is closed, nothing listens there, so
    // connections are refused unless another process takes that port in the meantime.
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

class PrinterPoolTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The fonts are registered before any pool renders a receipt.
        receipt::registerReceiptFonts();
        ASSERT_TRUE(state.isValid());
    }

    std::unique_ptr<receipt::PrinterPool> makePool(receipt::PrintQueueLimits limits = {})
    {
        // Both shell hooks append to boxes, so any box the pool would show is recorded. The
        // journal path is fixed within the test directory, so a second pool in the same test reads
        // what an earlier one wrote.
        auto pool = std::make_unique<receipt::PrinterPool>(
            receiptPrinter,
            receipt::shellPrinterHooks([this](const QString &text) { boxes << text; },
                                       [this](const QString &text) { boxes << text; }),
            state.filePath(QStringLiteral("print-journal.jsonl")), limits);
        // Records each finished job's key under its printer in the order the jobs ended, so
        // per-printer ordering can be checked.
        QObject::connect(pool.get(), &receipt::PrinterPool::jobChanged, [this](const JobRecord &job) {
            if (job.finished())
                endOrder[job.printer] << job.key;
        });
        // The journal is opened before the pool is handed out, so jobs already in it are known
        // before the first submit.
        EXPECT_TRUE(pool->openJournal());
        return pool;
    }

    static std::unique_ptr<EscposSimulator> simulator()
    {
        // Default options; start() makes it listen, and port() then gives the port to reach it on.
        auto printer = std::make_unique<EscposSimulator>(EscposSimulator::Options{});
        EXPECT_TRUE(printer->start()) << printer->errorText().toStdString();
        return printer;
    }

    // The job once it ended, or nullopt when it did not end in time.
    static std::optional<JobRecord> outcome(const receipt::PrinterPool &pool, const QString &key,
                                            std::chrono::milliseconds timeout = 20s)
    {
        std::optional<JobRecord> ended;
        waitUntil(
            [&] {
                // Polls the pool's record for the key and copies it once it is finished. The
                // result stays nullopt if the timeout passes first.
                const JobRecord *job = pool.job(key);
                if (job && job->finished())
                    ended = *job;
                return ended.has_value();
            },
            timeout);
        return ended;
    }

    QTemporaryDir state;
    receipt::ReceiptPrinterSettings receiptPrinter;
    QStringList boxes;
    std::map<QString, QStringList> endOrder;
};

TEST_F(PrinterPoolTest, ADeadPrinterHoldsNoOtherPrintersJobs)
{
    auto kitchen = simulator();
    auto bar = simulator();
    auto dead = simulator();
    // A read limit of 0 accepts the connection but never reads, so this printer's first job never
    // completes.
    dead->setReadLimit(0); // accepts and never reads
    auto pool = makePool();
    pool->setNamedPrinters({thermal(QStringLiteral("厨房"), kitchen->port()),
                            thermal(QStringLiteral("吧台"), bar->port()),
                            thermal(QStringLiteral("后厨二"), dead->port())});
    QStringList kitchenKeys;
    QStringList barKeys;
    // Submissions are interleaved with the dead printer first in each round, so any sharing of
    // queues would let it stall the other two.
    for (int i = 0; i < 5; ++i) {
        for (const auto &[printer, keys] :
             {std::pair{QStringLiteral("后厨二"), (QStringList *)nullptr},
              std::pair{QStringLiteral("厨房"), &kitchenKeys}, std::pair{QStringLiteral("吧台"), &barKeys}}) {
            const QString key = QStringLiteral("%1-%2").arg(printer).arg(i);
            const auto submitted = pool->submit(key, printer, receiptText);
            ASSERT_TRUE(submitted.error.isEmpty()) << submitted.error.toStdString();
            // A submitted job is Waiting right away; printing happens on the printer's own thread.
            EXPECT_EQ(submitted.job.state, JobState::Waiting);
            if (keys)
                *keys << key;
        }
    }
    ASSERT_TRUE(waitUntil(
        [&] {
            return endOrder[QStringLiteral("厨房")].size() == 5 &&
                   endOrder[QStringLiteral("吧台")].size() == 5;
        },
        20s));
    EXPECT_EQ(endOrder[QStringLiteral("厨房")], kitchenKeys) << "each printer prints in the order given";
    EXPECT_EQ(endOrder[QStringLiteral("吧台")], barKeys);
    EXPECT_EQ(kitchen->printedCount(), 5);
    EXPECT_EQ(bar->printedCount(), 5);
    for (const QString &key : kitchenKeys + barKeys)
        EXPECT_EQ(pool->job(key)->state, JobState::Printed) << key.toStdString();
    // The dead printer's first job is still within its time bound, so nothing has ended there.
    EXPECT_TRUE(endOrder[QStringLiteral("后厨二")].isEmpty())
        << "the dead printer's first job is still within its bound";
    // At least four of its five jobs remain queued behind the stuck one.
    EXPECT_GE(pool->queueOf(QStringLiteral("后厨二"))->waiting(), 4);
    EXPECT_EQ(dead->printedCount(), 0);
}

TEST_F(PrinterPoolTest, AKeyPrintsOnceWhateverComesAfter)
{
    auto kitchen = simulator();
    auto pool = makePool();
    pool->setNamedPrinters({thermal(QStringLiteral("厨房"), kitchen->port())});
    const auto first = pool->submit(QStringLiteral("order-7"), QStringLiteral("厨房"), receiptText);
    const auto again = pool->submit(QStringLiteral("order-7"), QStringLiteral("厨房"), receiptText);
    // A repeated key gets the existing job back, as the identical creation time shows.
    EXPECT_EQ(again.job.createdMs, first.job.createdMs) << "the second call answers with the first job";
    ASSERT_TRUE(outcome(*pool, QStringLiteral("order-7")));
    // Once the job is finished, a submit with the same key and no printer returns the recorded
    // job, Printed on its printer, and prints nothing.
    const auto later = pool->submit(QStringLiteral("order-7"), QString(), receiptText);
    EXPECT_EQ(later.job.state, JobState::Printed);
    EXPECT_EQ(later.job.printer, QStringLiteral("厨房"));
    // Destroying the pool leaves the journal file in place for the next pool.
    pool.reset();

    // The next run knows the key too.
    auto next = makePool();
    next->setNamedPrinters({thermal(QStringLiteral("厨房"), kitchen->port())});
    EXPECT_EQ(next->submit(QStringLiteral("order-7"), QStringLiteral("厨房"), receiptText).job.state,
              JobState::Printed);
    // Gives a wrongly repeated print time to reach the simulator before the count is checked.
    QThread::msleep(500);
    EXPECT_EQ(kitchen->printedCount(), 1);
}

TEST_F(PrinterPoolTest, EachFaultEndsTheJobWithItsReason)
{
    const struct {
        const char *name;
        void (*fault)(EscposSimulator &);
        JobState state;
        FailureReason reason;
        // A value of -1 skips the printed-count check.
        int printed; // -1: a part of the receipt may have come out
    } cases[] = {
        {"paper out", [](EscposSimulator &printer) { printer.setPaperOut(true); }, JobState::Failed,
         FailureReason::PaperOut, 0},
        {"cover open", [](EscposSimulator &printer) { printer.setCoverOpen(true); }, JobState::Failed,
         FailureReason::CoverOpen, 0},
        {"offline", [](EscposSimulator &printer) { printer.setOffline(true); }, JobState::Failed,
         FailureReason::Offline, 0},
        {"paper near its end", [](EscposSimulator &printer) { printer.setPaperNearEnd(true); },
         JobState::Printed, FailureReason::None, 1},
        {"reset in the middle", [](EscposSimulator &printer) { printer.setResetAfter(200); },
         JobState::Failed, FailureReason::Unknown, -1},
    };
    auto pool = makePool();
    int number = 0;
    for (const auto &entry : cases) {
        auto printer = simulator();
        entry.fault(*printer);
        // Each case gives the same name a new simulator, and the one pool carries on with the new
        // address.
        pool->setNamedPrinters({thermal(QStringLiteral("收银"), printer->port())});
        const QString key = QStringLiteral("fault-%1").arg(++number);
        pool->submit(key, QStringLiteral("收银"), receiptText);
        const std::optional<JobRecord> ended = outcome(*pool, key);
        ASSERT_TRUE(ended) << entry.name;
        EXPECT_EQ(ended->state, entry.state) << entry.name;
        EXPECT_EQ(ended->reason, entry.reason) << entry.name;
        if (entry.printed >= 0) {
            EXPECT_EQ(printer->printedCount(), entry.printed) << entry.name;
        }
    }
    // The connection is refused, and that is reported as Offline.
    pool->setNamedPrinters({thermal(QStringLiteral("收银"), closedPort())});
    pool->submit(QStringLiteral("refused"), QStringLiteral("收银"), receiptText);
    const std::optional<JobRecord> refused = outcome(*pool, QStringLiteral("refused"));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->reason, FailureReason::Offline) << "nobody answers on the printer's port";
    // Jobs submitted this way are reported through their records, so neither hook ever shows a
    // box.
    EXPECT_TRUE(boxes.isEmpty()) << "the page's jobs are the page's to report: "
                                 << boxes.join(u'|').toStdString();
}

// What a crash left: the staff hear of test.myfunc's receipts that never reached a printer; the
// page's jobs and a receipt the spooler already holds are not theirs to check.
TEST_F(PrinterPoolTest, TheStaffAreToldOnlyOfTheirReceiptsACrashLeftUnprinted)
{
    {
        // Writes a journal as a crash would leave it: two myfunc jobs in their default state, one
        // myfunc job already Printing with spooler job 17, and one page job with the default
        // source.
        receipt::PrintJournal crashed(state.filePath(QStringLiteral("print-journal.jsonl")));
        ASSERT_TRUE(crashed.open(1));
        JobRecord job;
        job.source = receipt::JobSource::Myfunc;
        for (const QString &key : {QStringLiteral("myfunc-a-1"), QStringLiteral("myfunc-a-2")}) {
            job.key = key;
            ASSERT_TRUE(crashed.write(job));
        }
        job.key = QStringLiteral("myfunc-a-3");
        job.state = JobState::Printing;
        job.spoolerJobId = 17;
        ASSERT_TRUE(crashed.write(job));
        JobRecord page;
        page.key = QStringLiteral("order-1");
        ASSERT_TRUE(crashed.write(page));
    }
    auto pool = makePool();
    // Only the two myfunc jobs with no spooler job count. The one the spooler already holds and
    // the page's job do not.
    EXPECT_EQ(pool->interruptedStaffJobs(), 2);
    // unfinished() still lists all four interrupted jobs.
    EXPECT_EQ(pool->unfinished().size(), 4u) << "the page sees every interrupted job";
    pool.reset();
    // A second pool on the same journal counts none, so the staff hear of them only once.
    EXPECT_EQ(makePool()->interruptedStaffJobs(), 0) << "the staff are told once";
}

TEST_F(PrinterPoolTest, AnUnknownPrinterFailsAtOnceAndKeepsTheKeyFree)
{
    auto pool = makePool();
    const auto unknown = pool->submit(QStringLiteral("k"), QStringLiteral("没有"), receiptText);
    // An unknown printer fails at once with UnknownPrinter, and no record is kept, so the key
    // stays free for a later submit.
    EXPECT_EQ(unknown.job.state, JobState::Failed);
    EXPECT_EQ(unknown.job.reason, FailureReason::UnknownPrinter);
    EXPECT_EQ(pool->job(QStringLiteral("k")), nullptr);
    // An empty key is refused with an error string rather than a job.
    EXPECT_EQ(pool->submit(QString(), QString(), receiptText).error, QStringLiteral("invalid-key"));
    QString error;
    EXPECT_FALSE(pool->openDrawer(QStringLiteral("没有"), &error));
    // The drawer call fails synchronously and reports why through the out parameter.
    EXPECT_EQ(error, QStringLiteral("unknown-printer"));
}

TEST_F(PrinterPoolTest, TheDrawerPulseReachesThePrinterAndTheStateIsRead)
{
    auto counter = simulator();
    // Paper near its end is set so the printer's state can be read without stopping the pulse.
    counter->setPaperNearEnd(true);
    auto pool = makePool();
    std::optional<FailureReason> opened;
    // drawerOpened reports the outcome of the asynchronous pulse.
    QObject::connect(pool.get(), &receipt::PrinterPool::drawerOpened,
                     [&](const QString &, FailureReason reason) { opened = reason; });
    pool->setNamedPrinters({thermal(QStringLiteral("收银"), counter->port())});
    QString error;
    ASSERT_TRUE(pool->openDrawer(QStringLiteral("收银"), &error));
    ASSERT_TRUE(waitUntil([&] { return opened.has_value(); }, 10s));
    EXPECT_EQ(*opened, FailureReason::None);
    EXPECT_EQ(counter->drawerPulses(), 1);
    ASSERT_TRUE(waitUntil(
        [&] {
            // The state read from the simulator appears in the printers() entry at index 1 as
            // "paper-near-end".
            return pool->printers().at(1).toObject().value(QStringLiteral("state")).toArray() ==
                   QJsonArray{QStringLiteral("paper-near-end")};
        },
        10s))
        << QJsonDocument(pool->printers()).toJson().toStdString();
}

// The receipt printer through a CUPS queue of the test's own: the spooler is asked how each job
// ends; a stopped queue holds the job past the bound (it stays there), and the printer reads offline.
TEST_F(PrinterPoolTest, SystemPrinterJobsEndAsTheSpoolerSays)
{
    // Job history is kept so the spooler can still answer for a job after it ends.
    OwnCupsd cups({.preserveJobHistory = true});
    ASSERT_TRUE(cups.failure().isEmpty()) << cups.failure().toStdString();
    // Points the CUPS client calls at this test's own server socket.
    ScopedEnv server("CUPS_SERVER", cups.socketPath().toUtf8());
    // The receipt printer is set to the test queue, so a submit with no printer name (as below)
    // goes there.
    receiptPrinter.setPrinterName(OwnCupsd::queueName());
    receipt::PrintQueueLimits limits;
    // A short 3000 ms bound lets the held job time out quickly.
    limits.spooledBoundMs = 3000;
    auto pool = makePool(limits);
    NamedPrinter office;
    office.name = QStringLiteral("前台");
    office.systemPrinter = OwnCupsd::queueName();
    pool->setNamedPrinters({office});
    pool->submit(QStringLiteral("through-cups"), QString(), receiptText);
    const std::optional<JobRecord> printed = outcome(*pool, QStringLiteral("through-cups"), 60s);
    ASSERT_TRUE(printed);
    EXPECT_EQ(printed->state, JobState::Printed);
    EXPECT_GT(printed->spoolerJobId, 0);
    EXPECT_EQ(cups.printedFiles().size(), 1);

    // cupsdisable stops the queue on this server, so the next job waits in it.
    ASSERT_EQ(QProcess::execute(QStringLiteral("cupsdisable"),
                                {QStringLiteral("-h"), cups.socketPath(), OwnCupsd::queueName()}),
              0);
    pool->submit(QStringLiteral("held"), QStringLiteral("前台"), receiptText);
    const std::optional<JobRecord> held = outcome(*pool, QStringLiteral("held"), 60s);
    ASSERT_TRUE(held);
    // The stopped queue keeps the job past the bound, so it ends TimedOut.
    EXPECT_EQ(held->reason, FailureReason::TimedOut) << "the job stays with the stopped queue";
    // Asks the pool to read printer conditions again, after which the queue should read offline.
    pool->refreshConditions();
    ASSERT_TRUE(waitUntil(
        [&] {
            return pool->printers()
                .at(1)
                .toObject()
                .value(QStringLiteral("state"))
                .toArray()
                .contains(QStringLiteral("offline"));
        },
        10s))
        << QJsonDocument(pool->printers()).toJson().toStdString();
}

} // namespace
