/*
 * Integration tests that drive a running CUPS server through libcups and its command-line tools,
 * then read the results back through spoolerPrinter and spoolerJobState. SetUp writes a one-line
 * PDF into a temporary folder for each test. A test submits it with cupsPrintFile under a fixed
 * title and polls the job until it reaches the wanted state or time runs out. Tests that stop a
 * queue build one through OwnQueue, which lpadmin creates in its constructor and deletes in its
 * destructor, so these tests never disable the shared Receipt-PDF queue. The PDFs that cups-pdf
 * writes under the title are deleted once the suite ends.
 */
#include "pavlune/printing/spooler_status.h"
#include "support/receipt_pdfs.h"
#include "support/scoped_env.h"
#include "support/wait_until.h"

#include <QCoreApplication>
#include <QDir>
#include <QLocalServer>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QTemporaryDir>
#include <cups/cups.h>
#include <future>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace
{

using receipt::SpoolerJobState;

const QString receiptQueue = QStringLiteral("Receipt-PDF");
// cups-pdf names its PDFs after the job's title; the receipt tests look for "receipt*".
const char *const jobTitle = "spooler-status";

// Output and errors share one channel, and the wait lasts at most 30 s. Success needs the tool to
// finish in time, exit normally and return 0. The output is read even on failure, so callers can
// show why a tool refused.
bool run(const QString &program, const QStringList &arguments, QString *output = nullptr)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    const bool ok = process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit &&
                    process.exitCode() == 0;
    if (output)
        *output = QString::fromLocal8Bit(process.readAll());
    return ok;
}

// A cups-pdf queue of the test's own, made as scripts/cups.sh makes Receipt-PDF, for tests that
// stop a queue; removed with its jobs when the test ends.
class OwnQueue
{
public:
    // The name carries the test process's pid, so two runs against one CUPS server get distinct
    // queues. -E enables the queue and lets it accept jobs, the device is cups-pdf and the driver
    // is the plain cups-pdf PPD. If lpadmin fails, its output is kept for the assertion message.
    OwnQueue() : m_name(QStringLiteral("Spooler-Status-%1").arg(QCoreApplication::applicationPid()))
    {
        QString output;
        m_made = run(QStringLiteral("lpadmin"),
                     {QStringLiteral("-p"), m_name, QStringLiteral("-E"), QStringLiteral("-v"),
                      QStringLiteral("cups-pdf:/"), QStringLiteral("-P"),
                      QStringLiteral("/usr/share/ppd/cups-pdf/CUPS-PDF_noopt.ppd")},
                     &output);
        if (!m_made)
            m_failure = output;
    }
    // Only a queue that was made is deleted, so a failed construction triggers no second lpadmin
    // call.
    ~OwnQueue()
    {
        if (m_made)
            run(QStringLiteral("lpadmin"), {QStringLiteral("-x"), m_name});
    }
    // Copying is deleted so exactly one object deletes the queue; a copy would run lpadmin -x a
    // second time.
    OwnQueue(const OwnQueue &) = delete;
    OwnQueue &operator=(const OwnQueue &) = delete;

    const QString &name() const { return m_name; }
    bool made() const { return m_made; }
    const QString &failure() const { return m_failure; }

private:
    QString m_name;
    bool m_made = false;
    QString m_failure;
};

// The calls as a printing thread makes them: libcups keeps its server and connections per thread.
template <typename Call> auto onPrintingThread(Call call)
{
    // std::async with launch::async runs the call as if on a new thread, and get() blocks until it
    // returns and rethrows any exception here. Each call therefore starts with the libcups state
    // of a thread that has made no calls yet.
    return std::async(std::launch::async, call).get();
}

class SpoolerStatus : public testing::Test
{
protected:
    // Runs once after all tests. It removes every file in the receipt PDF folder whose name starts
    // with the job title, so these prints are not mistaken for receipts.
    static void TearDownTestSuite()
    {
        for (const QFileInfo &pdf :
             QDir(receipt_pdfs::folder())
                 .entryInfoList({QString::fromLatin1(jobTitle) + QLatin1Char('*')}, QDir::Files))
            QFile::remove(pdf.filePath());
    }

    void SetUp() override
    {
        // Each test gets its own temporary folder. The Receipt-PDF check fails every test early,
        // with a hint, when the spooler has not been set up.
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(receipt::spoolerPrinter(receiptQueue).known)
            << "the CUPS queue Receipt-PDF is missing: start it with scripts/cups.sh (start_cups)";
        m_document = m_dir.filePath(QStringLiteral("page.pdf"));
        // The painter is destroyed before the writer at the end of SetUp, which ends the page and
        // finishes the file, so the PDF is complete before submit reads it.
        QPdfWriter writer(m_document);
        QPainter painter(&writer);
        painter.drawText(QPoint(200, 200), QStringLiteral("spooler status"));
    }

    int submit(const QString &queue)
    {
        // cupsPrintFile returns the new job id, or 0 on failure with the cause in
        // cupsLastErrorString, which the callers print. The queue name is passed as UTF-8 and the
        // path in the file system's encoding.
        return cupsPrintFile(queue.toUtf8().constData(), QFile::encodeName(m_document).constData(), jobTitle,
                             0, nullptr);
    }

    // Until the job reaches the state or a minute passes; the state it was last seen in.
    static SpoolerJobState waitForState(const QString &queue, int job, SpoolerJobState wanted)
    {
        // The lambda stores every reading, so after a timeout the caller gets the state the job
        // stopped in rather than a bare false.
        SpoolerJobState state = SpoolerJobState::Gone;
        waitUntil(
            [&] {
                state = receipt::spoolerJobState(queue, job);
                return state == wanted;
            },
            60s);
        return state;
    }

    QTemporaryDir m_dir;
    QString m_document;
};

TEST_F(SpoolerStatus, AJobOnTheReceiptQueueReachesCompleted)
{
    // The shared queue must be running, accepting and free of any reason that conditionOf reports.
    // Its reason list is printed if not.
    const receipt::SpoolerPrinter printer = receipt::spoolerPrinter(receiptQueue);
    EXPECT_FALSE(printer.stopped);
    EXPECT_TRUE(printer.accepting);
    EXPECT_EQ(receipt::conditionOf(printer), receipt::PrinterCondition())
        << printer.reasons.join(u' ').toStdString();

    const int job = submit(receiptQueue);
    ASSERT_GT(job, 0) << cupsLastErrorString();
    // The wait runs on a separate thread, as a printing thread would make it, and allows up to a
    // minute for cups-pdf to finish.
    EXPECT_EQ(onPrintingThread([&] { return waitForState(receiptQueue, job, SpoolerJobState::Completed); }),
              SpoolerJobState::Completed);
    EXPECT_EQ(receipt::reasonForEndedJob(SpoolerJobState::Completed, receipt::spoolerPrinter(receiptQueue)),
              receipt::FailureReason::None);
}

TEST_F(SpoolerStatus, AJobWaitsOnADisabledQueueAndCompletesOnceItIsEnabled)
{
    const OwnQueue queue;
    ASSERT_TRUE(queue.made()) << queue.failure().toStdString();
    // cupsdisable stops the queue but leaves it accepting jobs. The printer then reads as stopped
    // with the paused reason, and conditionNames gives only "offline".
    ASSERT_TRUE(run(QStringLiteral("cupsdisable"), {queue.name()}));

    const receipt::SpoolerPrinter printer = receipt::spoolerPrinter(queue.name());
    EXPECT_TRUE(printer.known);
    EXPECT_TRUE(printer.stopped);
    EXPECT_TRUE(printer.accepting);
    EXPECT_TRUE(printer.reasons.contains(QStringLiteral("paused")))
        << printer.reasons.join(u' ').toStdString();
    const receipt::PrinterCondition condition = receipt::conditionOf(printer);
    EXPECT_TRUE(condition.reachable);
    EXPECT_TRUE(condition.offline);
    EXPECT_EQ(receipt::conditionNames(condition), QStringList{QStringLiteral("offline")});

    const int job = submit(queue.name());
    ASSERT_GT(job, 0) << cupsLastErrorString();
    // A single reading right after submission, with no polling: a disabled queue keeps the job
    // Waiting.
    EXPECT_EQ(onPrintingThread([&] { return receipt::spoolerJobState(queue.name(), job); }),
              SpoolerJobState::Waiting);

    // Enabling the same queue must release the waiting job to Completed and clear the paused
    // reason.
    ASSERT_TRUE(run(QStringLiteral("cupsenable"), {queue.name()}));
    EXPECT_EQ(waitForState(queue.name(), job, SpoolerJobState::Completed), SpoolerJobState::Completed);
    const receipt::SpoolerPrinter enabled = receipt::spoolerPrinter(queue.name());
    EXPECT_FALSE(enabled.stopped);
    EXPECT_FALSE(enabled.reasons.contains(QStringLiteral("paused")));
}

TEST_F(SpoolerStatus, ACanceledJobReadsCanceled)
{
    const OwnQueue queue;
    ASSERT_TRUE(queue.made()) << queue.failure().toStdString();
    // The queue is disabled first so the job is still held when cancel reaches it. The Canceled
    // state then maps to Offline, because the queue is still stopped when its printer is read.
    ASSERT_TRUE(run(QStringLiteral("cupsdisable"), {queue.name()}));
    const int job = submit(queue.name());
    ASSERT_GT(job, 0) << cupsLastErrorString();
    ASSERT_TRUE(run(QStringLiteral("cancel"), {QString::number(job)}));

    const SpoolerJobState state = waitForState(queue.name(), job, SpoolerJobState::Canceled);
    EXPECT_EQ(state, SpoolerJobState::Canceled);
    EXPECT_TRUE(receipt::isEndedJobState(state));
    EXPECT_EQ(receipt::reasonForEndedJob(state, receipt::spoolerPrinter(queue.name())),
              receipt::FailureReason::Offline)
        << "canceled on a stopped queue";
}

TEST_F(SpoolerStatus, WhatTheSpoolerDoesNotKnowReadsUnknownOrGone)
{
    // An unknown queue name reads as not known and unreachable. A job id far beyond any these
    // tests submit reads as Gone on the shared queue.
    const receipt::SpoolerPrinter unknown =
        receipt::spoolerPrinter(QStringLiteral("No-Such-Receipt-Printer"));
    EXPECT_FALSE(unknown.known);
    EXPECT_FALSE(receipt::conditionOf(unknown).reachable);
    EXPECT_EQ(receipt::spoolerJobState(receiptQueue, 999999999), SpoolerJobState::Gone);
}

TEST_F(SpoolerStatus, ASpoolerThatIsDownOrSilentReadsGoneWithoutHanging)
{
    // Two servers are tried through CUPS_SERVER: a socket path nobody listens on, and a local
    // server that accepts connections but never replies. Both lookups must come back Gone and not
    // known; if either blocked, the test would hang.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A daemon that accepts the connection and never answers: the kernel takes it on the listener's behalf.
    QLocalServer silent;
    // World access keeps the socket file's permissions from refusing the client's connection.
    silent.setSocketOptions(QLocalServer::WorldAccessOption);
    ASSERT_TRUE(silent.listen(dir.filePath(QStringLiteral("silent.sock"))));
    const QString servers[] = {dir.filePath(QStringLiteral("no-cupsd.sock")), silent.fullServerName()};
    for (const QString &server : servers) {
        // ScopedEnv holds CUPS_SERVER for one pass of the loop only. Each lookup runs on a thread
        // started after the variable is set, so libcups on that thread takes this server.
        const ScopedEnv cupsServer("CUPS_SERVER", server.toUtf8());
        EXPECT_EQ(onPrintingThread([] { return receipt::spoolerJobState(receiptQueue, 1); }),
                  SpoolerJobState::Gone)
            << server.toStdString();
        EXPECT_FALSE(onPrintingThread([] { return receipt::spoolerPrinter(receiptQueue); }).known)
            << server.toStdString();
    }
}

} // namespace
