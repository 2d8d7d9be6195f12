/*
 * Table-driven checks of the pure rules that turn a spooler's view of a printer and of a job into
 * the receipt code's terms, with no spooler running. The helpers idle, stopped and with build
 * SpoolerPrinter and PrinterCondition aggregates by position, so each row names a printer only by
 * one flag and its reason strings, next to the condition or failure it must read as. conditionOf
 * is checked against reason strings in bare, -report, -warning, -error and upper-case spellings.
 * reasonForEndedJob is checked against job states paired with printers, and isEndedJobState and
 * spoolerJobStateName against the eight states listed.
 */
#include "pavlune/printing/spooler_status_rules.h"

#include <gtest/gtest.h>

namespace
{

using receipt::FailureReason;
using receipt::PrinterCondition;
using receipt::SpoolerJobState;
using receipt::SpoolerPrinter;

// idle and stopped differ only in the second aggregate member, and the others apart from the
// reasons are the same in both, so a row varies nothing but that flag and its reason list.
SpoolerPrinter idle(QStringList reasons = {})
{
    return {true, false, true, reasons, QString()};
}

SpoolerPrinter stopped(QStringList reasons)
{
    return {true, true, true, reasons, QString()};
}

// The first member is true here and false only in the unknown printer's all-false row, so every
// other expected condition is built on the same base.
PrinterCondition with(bool offline, bool paperOut, bool paperNearEnd, bool coverOpen)
{
    return {true, offline, paperOut, paperNearEnd, coverOpen};
}

TEST(SpoolerStatusRules, ConditionReadsTheStateAndEachReasonWhateverItsSeverity)
{
    struct Case {
        const char *name;
        SpoolerPrinter printer;
        PrinterCondition condition;
    };
    // A stopped queue reads as offline with or without the paused reason. Paper-out comes from
    // media-empty and media-needed, near-end from media-low and media-near-empty, an open cover
    // from door, cover and interlock, and offline from offline, connecting-to-device and shutdown.
    // Neither the severity suffix nor upper case changes the reading, and toner, jam and unrelated
    // reasons leave a default condition.
    const Case cases[] = {
        {"unknown printer", SpoolerPrinter(), {false, false, false, false, false}},
        {"idle", idle(), PrinterCondition()},
        {"disabled queue", stopped({QStringLiteral("paused")}), with(true, false, false, false)},
        {"stopped without reason", stopped({}), with(true, false, false, false)},
        {"paper out", idle({QStringLiteral("media-empty-error")}), with(false, true, false, false)},
        {"paper out, bare", idle({QStringLiteral("media-empty")}), with(false, true, false, false)},
        {"paper out, report", idle({QStringLiteral("media-empty-report")}), with(false, true, false, false)},
        {"media needed", idle({QStringLiteral("media-needed-warning")}), with(false, true, false, false)},
        {"paper low", idle({QStringLiteral("media-low-report")}), with(false, false, true, false)},
        {"paper near end", idle({QStringLiteral("media-near-empty-warning")}),
         with(false, false, true, false)},
        {"door open", idle({QStringLiteral("door-open-error")}), with(false, false, false, true)},
        {"cover open", idle({QStringLiteral("cover-open")}), with(false, false, false, true)},
        {"interlock open", idle({QStringLiteral("interlock-open-warning")}), with(false, false, false, true)},
        {"backend offline", idle({QStringLiteral("offline-report")}), with(true, false, false, false)},
        {"connecting", idle({QStringLiteral("connecting-to-device")}), with(true, false, false, false)},
        {"shut down", idle({QStringLiteral("shutdown")}), with(true, false, false, false)},
        {"upper case", idle({QStringLiteral("MEDIA-EMPTY-ERROR")}), with(false, true, false, false)},
        {"everything at once",
         stopped({QStringLiteral("media-empty-error"), QStringLiteral("cover-open-error"),
                  QStringLiteral("media-low-warning")}),
         with(true, true, true, true)},
        {"what the page is not told",
         idle({QStringLiteral("toner-low-report"), QStringLiteral("media-jam-error"),
               QStringLiteral("other-warning"), QStringLiteral("cups-waiting-for-job-completed")}),
         PrinterCondition()},
    };
    // The row's name goes into the failure message, so a failing row names itself.
    for (const Case &c : cases)
        EXPECT_EQ(receipt::conditionOf(c.printer), c.condition) << c.name;
}

TEST(SpoolerStatusRules, AnEndedJobFailsForThePrintersFaultOrAsRefused)
{
    struct Case {
        const char *name;
        SpoolerJobState state;
        SpoolerPrinter printer;
        FailureReason reason;
    };
    // Completed gives None even on an out-of-paper printer, and the four states that are not ended
    // give None. Aborted or Canceled on a ready printer, or one only low on paper, gives Refused.
    // A stopped queue, an offline backend or an unknown printer gives Offline. Paper-out and
    // cover-open on a stopped printer give PaperOut and CoverOpen rather than Offline, so the
    // specific fault outranks the stopped flag. Gone gives Unknown whatever the printer reads.
    const Case cases[] = {
        {"completed", SpoolerJobState::Completed, idle(), FailureReason::None},
        {"completed on a printer now out of paper", SpoolerJobState::Completed,
         stopped({QStringLiteral("media-empty-error")}), FailureReason::None},
        {"still waiting", SpoolerJobState::Waiting, stopped({QStringLiteral("paused")}), FailureReason::None},
        {"still held", SpoolerJobState::Held, idle(), FailureReason::None},
        {"still printing", SpoolerJobState::Printing, idle(), FailureReason::None},
        {"stopped, not ended", SpoolerJobState::Stopped, stopped({}), FailureReason::None},
        {"aborted on a ready printer", SpoolerJobState::Aborted, idle(), FailureReason::Refused},
        {"canceled on a ready printer", SpoolerJobState::Canceled, idle(), FailureReason::Refused},
        {"canceled, paper only low", SpoolerJobState::Canceled, idle({QStringLiteral("media-low-report")}),
         FailureReason::Refused},
        {"canceled on a disabled queue", SpoolerJobState::Canceled, stopped({QStringLiteral("paused")}),
         FailureReason::Offline},
        {"aborted, backend offline", SpoolerJobState::Aborted, idle({QStringLiteral("offline-report")}),
         FailureReason::Offline},
        {"aborted, printer gone", SpoolerJobState::Aborted, SpoolerPrinter(), FailureReason::Offline},
        {"aborted, out of paper and stopped", SpoolerJobState::Aborted,
         stopped({QStringLiteral("media-empty-error")}), FailureReason::PaperOut},
        {"aborted, cover open and stopped", SpoolerJobState::Aborted,
         stopped({QStringLiteral("cover-open-error")}), FailureReason::CoverOpen},
        {"gone, never seen completed", SpoolerJobState::Gone, idle(), FailureReason::Unknown},
        {"gone with the spooler", SpoolerJobState::Gone, SpoolerPrinter(), FailureReason::Unknown},
    };
    for (const Case &c : cases)
        EXPECT_EQ(receipt::reasonForEndedJob(c.state, c.printer), c.reason) << c.name;
}

TEST(SpoolerStatusRules, EndedStatesAndTheirNames)
{
    struct Case {
        SpoolerJobState state;
        bool ended;
        const char *name;
    };
    // Waiting, Held, Printing and Stopped read as not ended. Completed, Canceled, Aborted and Gone
    // read as ended. Each name must equal the lower-case spelling given here.
    const Case cases[] = {
        {SpoolerJobState::Waiting, false, "waiting"},    {SpoolerJobState::Held, false, "held"},
        {SpoolerJobState::Printing, false, "printing"},  {SpoolerJobState::Stopped, false, "stopped"},
        {SpoolerJobState::Completed, true, "completed"}, {SpoolerJobState::Canceled, true, "canceled"},
        {SpoolerJobState::Aborted, true, "aborted"},     {SpoolerJobState::Gone, true, "gone"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(receipt::isEndedJobState(c.state), c.ended) << c.name;
        EXPECT_EQ(receipt::spoolerJobStateName(c.state), QLatin1String(c.name));
    }
}

} // namespace
