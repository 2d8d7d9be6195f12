#pragma once

#include <QString>
#include <QtGlobal>

// The decisions of the shell's receipt queue, apart from the queue that acts on them.
namespace receipt::print_queue
{

// Memory a waiting job holds: its text as the shell keeps it.
qint64 jobBytes(const QString &jobText);

// The longest job text the queue could take at all: one that fills the whole cap alone.
qint64 maxJobChars(qint64 capBytes);

// Whether a job of jobBytes still fits beside the jobs waiting, within the cap. A job larger than
// the cap never fits.
bool admitsJob(qint64 waitingBytes, qint64 jobBytes, qint64 capBytes);

// Whether a refused job is tried again: while the queue has refused for less than giveUpMs. Once a
// job has been given up, the jobs behind it get one try each until one is accepted.
bool retriesRefusedJob(qint64 refusedForMs, qint64 giveUpMs, bool givingUp);

// The notice after receipts could not be printed, with how many.
QString failureNotice(int failedReceipts);

// The receipt that test pages print: every kind of cell a receipt may have.
QString testPageDocument();

// The notice at start when receipts of test.myfunc were left unprinted by the shell's last run.
QString interruptedNotice(int interruptedReceipts);

// The question before the shell ends while receipts wait: ending would leave them unprinted.
QString unprintedOnExitQuestion(int waitingReceipts);

// The error when a job is refused because the jobs waiting already hold the cap.
QString queueFullError(qint64 capBytes);

} // namespace receipt::print_queue
