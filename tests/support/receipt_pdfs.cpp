/*
 * Helpers for tests that print to the shared receipt queue. They locate the output folder, pick
 * PDFs by modification time, poll lpstat until the queue is empty, and pull each receipt number
 * from a PDF's text through pdftotext. Waiting for an idle queue before printing keeps since() to
 * the current test's files.
 */
#include "receipt_pdfs.h"

#include "wait_until.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>

using namespace std::chrono_literals;

namespace receipt_pdfs
{

QString queueName()
{
    return QStringLiteral("Receipt-PDF");
}

QString folder()
{
    const QString fromEnv = qEnvironmentVariable("RECEIPT_PDF_DIR");
    return fromEnv.isEmpty() ? QDir::homePath() + QStringLiteral("/PDF") : fromEnv;
}

QFileInfoList since(const QDateTime &since)
{
    QFileInfoList found;
    for (const QFileInfo &pdf :
         QDir(folder()).entryInfoList({QStringLiteral("receipt*.pdf")}, QDir::Files, QDir::Name)) {
        // The comparison is inclusive, so a file stamped exactly at `since` still counts.
        if (pdf.lastModified() >= since)
            found << pdf;
    }
    return found;
}

bool queueIsIdle()
{
    QProcess jobs;
    jobs.start(QStringLiteral("lpstat"), {QStringLiteral("-o"), queueName()});
    // An lpstat that fails or times out counts as not idle.
    return jobs.waitForFinished(30000) && jobs.exitCode() == 0 &&
           jobs.readAllStandardOutput().trimmed().isEmpty();
}

bool waitForIdleQueue()
{
    return waitUntil([] { return queueIsIdle(); }, 120s);
}

QList<int> receiptNumbers(const QStringList &pdfs)
{
    QList<int> numbers;
    static const QRegularExpression number(QStringLiteral(R"(R(\d{4}))"));
    for (const QString &pdf : pdfs) {
        QProcess text;
        text.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
        // A document without a match yields -1, which keeps the result aligned index by index with
        // pdfs.
        text.waitForFinished(60000);
        const QRegularExpressionMatch match = number.match(QString::fromUtf8(text.readAllStandardOutput()));
        numbers << (match.hasMatch() ? match.captured(1).toInt() : -1);
    }
    return numbers;
}

} // namespace receipt_pdfs
