// The receipt queue: its rules as tables, and the queue itself printing through a CUPS daemon of
// the test's own whose queue fills, stops or refuses.
#include "pavlune/printing/print_queue.h"
#include "pavlune/printing/print_queue_rules.h"
#include "pavlune/printing/receipt_fonts.h"
#include "support/own_cupsd.h"
#include "support/receipt_pdfs.h"
#include "support/scoped_env.h"
#include "support/wait_until.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>
#include <gtest/gtest.h>
#include <optional>

using namespace std::chrono_literals;

namespace
{

TEST(PrintQueueRules, JobsAreAdmittedWhileTheyFitUnderTheCap)
{
    const qint64 mib = 1024 * 1024;
    struct Case {
        qint64 waiting, job, cap;
        bool admitted;
    } const cases[] = {
        {0, 10, 10, true},                     // a job as large as the cap fits an empty queue
        {0, 11, 10, false},                    // a job larger than the cap never fits
        {4, 6, 10, true},                      // exactly up to the cap
        {5, 6, 10, false},                     // one byte over
        {10, 0, 10, true},                     // an empty job takes nothing
        {30 * mib, 10 * mib, 32 * mib, false}, // a fourth 5 MB document (10 MiB in memory)
        {20 * mib, 10 * mib, 32 * mib, true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(receipt::print_queue::admitsJob(c.waiting, c.job, c.cap), c.admitted)
            << c.waiting << " + " << c.job << " under " << c.cap;
    // A job holds its text as the shell keeps it, two bytes a character.
    EXPECT_EQ(receipt::print_queue::jobBytes(QStringLiteral("[[{}]]")), 12);
    EXPECT_EQ(receipt::print_queue::jobBytes(QStringLiteral("宋体")), 4);
    // The longest job the queue could take fills the cap exactly.
    const qint64 cap = 32 * 1024 * 1024;
    EXPECT_EQ(receipt::print_queue::maxJobChars(cap), 16 * 1024 * 1024);
    EXPECT_TRUE(receipt::print_queue::admitsJob(0, 2 * receipt::print_queue::maxJobChars(cap), cap));
    EXPECT_FALSE(receipt::print_queue::admitsJob(0, 2 * (receipt::print_queue::maxJobChars(cap) + 1), cap));
}

TEST(PrintQueueRules, ARefusedJobIsTriedAgainUntilTheBound)
{
    struct Case {
        qint64 refusedFor, giveUp;
        bool givingUp, retried;
    } const cases[] = {
        {0, 60000, false, true},
        {59999, 60000, false, true},
        {60000, 60000, false, false},
        {0, 60000, true, false}, // behind a job given up, each job gets one try
    };
    for (const Case &c : cases)
        EXPECT_EQ(receipt::print_queue::retriesRefusedJob(c.refusedFor, c.giveUp, c.givingUp), c.retried)
            << c.refusedFor << " of " << c.giveUp << (c.givingUp ? " giving up" : "");
}

QString receipt(int number)
{
    return QStringLiteral(
               R"([[{"title":"R%1","isbold":1}],[{"title":"Fried rice"},{"title":"1"},{"title":"18.00"}]])")
        .arg(number, 4, 10, QLatin1Char('0'));
}

// The receipt numbers of the printed documents, in the order the spooler took them.
QList<int> printedNumbers(const OwnCupsd &cups)
{
    return receipt_pdfs::receiptNumbers(cups.printedFiles());
}

QList<int> upTo(int count)
{
    QList<int> numbers;
    for (int i = 0; i < count; ++i)
        numbers << i;
    return numbers;
}

class PrintQueueOnOwnCups : public testing::Test
{
protected:
    void SetUp() override { receipt::registerReceiptFonts(); }

    receipt::PrintQueueHooks recordingHooks()
    {
        receipt::PrintQueueHooks hooks;
        hooks.settings = [] {
            return receipt::PrintJobSettings{
                OwnCupsd::queueName(), receipt::ReceiptSettingsTexts::defaults(), {}};
        };
        hooks.showError = [this](const QString &text) { errors << text; };
        hooks.showNotice = [this](const QString &text) { notices << text; };
        return hooks;
    }

    // A queue printing to the daemon's queue; it reads CUPS_SERVER when its printing thread starts.
    std::unique_ptr<receipt::PrintQueue> queueOn(const OwnCupsd &cups, receipt::PrintQueueLimits limits,
                                                 std::optional<receipt::PrintQueueHooks> hooks = std::nullopt)
    {
        cupsServer.reset();
        cupsServer.emplace("CUPS_SERVER", cups.socketPath().toUtf8());
        return std::make_unique<receipt::PrintQueue>(hooks ? *hooks : recordingHooks(), limits);
    }

    // Waits until no receipt waits and no box has come for a while: a box still due shows at the
    // queue's next turn of the event loop, well within the quiet time.
    bool waitUntilSettled(const receipt::PrintQueue &queue, std::chrono::milliseconds timeout)
    {
        qsizetype boxes = -1;
        QElapsedTimer quiet;
        return waitUntil(
            [&] {
                const qsizetype shown = errors.size() + notices.size();
                if (queue.unprinted() != 0 || shown != boxes) {
                    boxes = shown;
                    quiet.start();
                    return false;
                }
                return quiet.elapsed() >= 300;
            },
            timeout);
    }

    QStringList errors;
    QStringList notices;
    std::optional<ScopedEnv> cupsServer;
};

TEST_F(PrintQueueOnOwnCups, AFullQueueDelaysJobsButPrintsEveryOneInOrder)
{
    OwnCupsd cups({.maxJobs = 2, .backendDelayMs = 100});
    ASSERT_TRUE(cups.failure().isEmpty()) << cups.failure().toStdString();
    auto queue = queueOn(cups, {.retryDelayMs = 50});
    for (int i = 0; i < 12; ++i)
        queue->add(receipt(i));
    ASSERT_TRUE(waitUntilSettled(*queue, 120s)) << queue->waiting() << " jobs left";
    ASSERT_TRUE(waitUntil([&] { return cups.printedFiles().size() >= 12; }, 60s));
    EXPECT_EQ(printedNumbers(cups), upTo(12));
    EXPECT_TRUE(notices.isEmpty()) << notices.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
}

TEST_F(PrintQueueOnOwnCups, AQueueThatStaysUnableGivesOneNoticeWithTheCount)
{
    struct Case {
        const char *name;
        OwnCupsd::Options cups;
        int jobs;
        int failed;
    } const cases[] = {
        {"not accepting jobs", {.accepting = false}, 4, 4},
        {"stopped and full after two", {.maxJobs = 2, .stopped = true}, 5, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        errors.clear();
        notices.clear();
        OwnCupsd cups(c.cups);
        ASSERT_TRUE(cups.failure().isEmpty()) << cups.failure().toStdString();
        auto queue = queueOn(cups, {.retryDelayMs = 50, .giveUpMs = 1000});
        for (int i = 0; i < c.jobs; ++i)
            queue->add(receipt(i));
        ASSERT_TRUE(waitUntilSettled(*queue, 60s)) << queue->waiting() << " jobs left";
        EXPECT_EQ(notices, QStringList{QStringLiteral("有%1张小票未能打印,请检查打印机").arg(c.failed)});
        EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(cups.activeJobs(), c.jobs - c.failed) << "the spooler holds the jobs it took";
    }
}

TEST_F(PrintQueueOnOwnCups, AnErrorBoxHoldsPrintingAndLosesNoJob)
{
    OwnCupsd cups;
    ASSERT_TRUE(cups.failure().isEmpty()) << cups.failure().toStdString();
    std::unique_ptr<receipt::PrintQueue> queue;
    bool boxOpen = false;
    receipt::PrintQueueHooks hooks = recordingHooks();
    // The box runs its own event loop, as a modal box does; the page goes on sending meanwhile.
    hooks.showError = [&](const QString &text) {
        errors << text;
        boxOpen = true;
        QEventLoop box;
        QTimer::singleShot(100, [&] { queue->add(receipt(2)); });
        QTimer::singleShot(200, [&] { queue->add(receipt(3)); });
        // The cashier reads the box for a second and a half: time for the jobs behind to finish.
        QTimer::singleShot(1500, &box, &QEventLoop::quit);
        box.exec();
        boxOpen = false;
    };
    queue = queueOn(cups, {}, hooks);
    int finishedWhileBoxOpen = 0;
    QObject::connect(queue.get(), &receipt::PrintQueue::jobFinished,
                     [&] { finishedWhileBoxOpen += boxOpen ? 1 : 0; });

    queue->add(receipt(0));
    queue->add(QStringLiteral(R"([[{"title":"a"}],[{"size":1}]])"));
    queue->add(receipt(1));
    ASSERT_TRUE(waitUntilSettled(*queue, 60s));
    ASSERT_EQ(errors.size(), 1);
    ASSERT_TRUE(waitUntil([&] { return cups.printedFiles().size() >= 4; }, 60s));
    EXPECT_EQ(printedNumbers(cups), upTo(4)) << "the job before the bad one, then the ones after, in order";
    EXPECT_EQ(finishedWhileBoxOpen, 0) << "nothing printed while the box was open";
    EXPECT_TRUE(notices.isEmpty());
}

TEST_F(PrintQueueOnOwnCups, JobsBeyondTheCapAreRefusedWithOneError)
{
    OwnCupsd cups;
    ASSERT_TRUE(cups.failure().isEmpty()) << cups.failure().toStdString();
    const qint64 cap = 3 * receipt::print_queue::jobBytes(receipt(0));
    auto queue = queueOn(cups, {.capBytes = cap});
    for (int i = 0; i < 6; ++i)
        queue->add(receipt(i));
    EXPECT_EQ(queue->waiting(), 3);
    EXPECT_LE(queue->waitingBytes(), cap);
    ASSERT_TRUE(waitUntilSettled(*queue, 60s));
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors.first().startsWith(QStringLiteral("等待打印的小票已超过")))
        << errors.first().toStdString();
    // What a cashier reads with the queue's own cap.
    EXPECT_EQ(receipt::print_queue::queueFullError(receipt::PrintQueueLimits{}.capBytes),
              QStringLiteral("等待打印的小票已超过32MB,新的小票未能打印,请检查打印机"));
    ASSERT_TRUE(waitUntil([&] { return cups.printedFiles().size() >= 3; }, 60s));
    EXPECT_EQ(printedNumbers(cups), upTo(3));
    EXPECT_TRUE(notices.isEmpty());
}

} // namespace
