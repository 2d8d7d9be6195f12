#pragma once

#include <QDateTime>
#include <QFileInfoList>
#include <QString>

// The shared "Receipt-PDF" queue of the test run and the folder its cups-pdf writes to.
namespace receipt_pdfs
{

QString queueName();
// RECEIPT_PDF_DIR, or ~/PDF.
QString folder();
// The receipt PDFs written at or after `since`, by name (cups-pdf numbers them by job).
QFileInfoList since(const QDateTime &since);
// True when the queue holds no job.
bool queueIsIdle();
// Waits up to two minutes for the queue to hold no job: a job of an earlier test still on its
// way would be taken for the next test's.
bool waitForIdleQueue();
// The number of each receipt "R<four digits>" in the documents, -1 where none stands.
QList<int> receiptNumbers(const QStringList &pdfs);

} // namespace receipt_pdfs
