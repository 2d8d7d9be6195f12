#include "pavlune/printing/receipt_fonts.h"
#include "pavlune/printing/receipt_print.h"
#include "pavlune/printing/receipt_printer_settings.h"
#include "pavlune/printing/settings_window.h"
#include "pavlune/printing/text_width_mm.h"
#include "support/receipt_pdfs.h"
#include "support/scoped_env.h"
#include "support/wait_until.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QLineEdit>
#include <QPageLayout>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <iostream>
#include <optional>
#include <stdexcept>

using namespace std::chrono_literals;

namespace
{

const QString queueName = QStringLiteral("Receipt-PDF");

const char *const workedExample = R"([
[{"title":"RECEIPT","iscenter":1,"isbold":1,"size":14}],
[{"title":"Fried rice<br>no onion"},{"title":"1"},{"title":"18.00"}],
[{"title":"","isline":1}]
])";

struct Word {
    QString text;
    double xMin;
    double yMin;
    double xMax;
};

// Waits for the receipt's PDF written after `since`; the words of its first page. cups-pdf passes the
// text through PostScript, which keeps every word's position but not its characters.
std::vector<Word> waitForPdf(const QDateTime &since, QString *failure)
{
    const QDateTime deadline = QDateTime::currentDateTime().addSecs(120);
    while (QDateTime::currentDateTime() < deadline) {
        QThread::msleep(250);
        const QFileInfoList pdfs =
            QDir(receipt_pdfs::folder())
                .entryInfoList({QStringLiteral("receipt*.pdf")}, QDir::Files, QDir::Time);
        if (pdfs.isEmpty() || pdfs.first().lastModified() < since)
            continue;
        const QString path = pdfs.first().filePath();
        QProcess bbox;
        bbox.start(QStringLiteral("pdftotext"),
                   {QStringLiteral("-bbox"), QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
                    QStringLiteral("1"), path, QStringLiteral("-")});
        if (!bbox.waitForFinished(60000) || bbox.exitCode() != 0)
            continue;
        const QString html = QString::fromUtf8(bbox.readAllStandardOutput());
        std::vector<Word> words;
        static const QRegularExpression word(QStringLiteral(
            R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="[\d.]+">([^<]*)</word>)re"));
        for (auto it = word.globalMatch(html); it.hasNext();) {
            const auto match = it.next();
            words.push_back({match.captured(4), match.captured(1).toDouble(), match.captured(2).toDouble(),
                             match.captured(3).toDouble()});
        }
        if (html.contains(QStringLiteral("</doc>")))
            return words;
    }
    *failure = QStringLiteral("no new receipt PDF appeared in %1 within 120 s (is cups-pdf writing there?)")
                   .arg(receipt_pdfs::folder());
    return {};
}

// The number of the newest job the queue took that CUPS remembers (finished ones included), 0
// for none: a job that reached the queue raises it.
int newestJobNumber()
{
    QProcess jobs;
    jobs.start(QStringLiteral("lpstat"),
               {QStringLiteral("-W"), QStringLiteral("all"), QStringLiteral("-o"), queueName});
    if (!jobs.waitForFinished(30000) || jobs.exitCode() != 0)
        return -1;
    static const QRegularExpression job(QStringLiteral(R"(^Receipt-PDF-(\d+)\s)"),
                                        QRegularExpression::MultilineOption);
    int newest = 0;
    for (auto it = job.globalMatch(QString::fromUtf8(jobs.readAllStandardOutput())); it.hasNext();)
        newest = std::max(newest, it.next().captured(1).toInt());
    return newest;
}

// A job of an earlier test still on its way would be taken for the next one. PDF file times may
// keep whole seconds only, so tests look for PDFs from a second before their job and first wait
// that second out.
QDateTime afterEarlierReceipts()
{
    EXPECT_TRUE(receipt_pdfs::waitForIdleQueue()) << "the Receipt-PDF queue does not drain";
    QThread::msleep(1100);
    return QDateTime::currentDateTime().addSecs(-1);
}

class ReceiptPrinting : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_settingsFile.emplace("PAVLUNE_SETTINGS_FILE",
                               m_dir.filePath(QStringLiteral("pavlune.ini")).toUtf8());
        receipt::registerReceiptFonts();
        ASSERT_TRUE(QPrinterInfo::availablePrinterNames().contains(queueName))
            << "the CUPS queue Receipt-PDF is missing: start it with scripts/cups.sh (start_cups)";
        m_window = std::make_unique<TForm_sett>(m_settings, nullptr);
    }

    // Prints one receipt with the texts this test's settings window keeps current, as a job of
    // the shell's print queue does.
    void printReceipt(const QString &printerName, const char *jobText)
    {
        receipt::printReceiptOn(printerName, m_settings.texts(), QString::fromUtf8(jobText));
    }

    QTemporaryDir m_dir;
    std::optional<ScopedEnv> m_settingsFile;
    receipt::ReceiptPrinterSettings m_settings;
    std::unique_ptr<TForm_sett> m_window;
};

TEST_F(ReceiptPrinting, PrinterIsChosenByExactNameOnly)
{
    EXPECT_EQ(receipt::findPrinter(QStringLiteral(" Receipt-PDF\t")), queueName);
    EXPECT_EQ(receipt::findPrinter(QStringLiteral("receipt-pdf")), QString());
    EXPECT_EQ(receipt::findPrinter(QStringLiteral("Receipt-PDF2")), QString());
    EXPECT_EQ(receipt::findPrinter(QString()), QString());
    // Neither prints nor even reads the malformed job: no printer, no error.
    EXPECT_FALSE(receipt::printReceiptOn(QStringLiteral("RECEIPT-PDF"),
                                         receipt::ReceiptSettingsTexts::defaults(), QStringLiteral("{")));
    EXPECT_NO_THROW(printReceipt(QStringLiteral("receipt-pdf"), "not a document"));
}

TEST_F(ReceiptPrinting, UnsavedFontSizeThatIsNoIntegerStopsTheJob)
{
    m_window->FontSizeEdit->setText(QStringLiteral("10.5"));
    try {
        printReceipt(queueName, workedExample);
        FAIL() << "the job went on";
    } catch (const std::runtime_error &error) {
        EXPECT_STREQ(error.what(), "'10.5' is not a valid integer value for the font size");
    }
}

TEST_F(ReceiptPrinting, MalformedDocumentOnARealPrinterThrowsBeforePrinting)
{
    const QDateTime since = afterEarlierReceipts();
    const int jobsBefore = newestJobNumber();
    ASSERT_GE(jobsBefore, 0) << "lpstat cannot list the queue's jobs";
    EXPECT_THROW(printReceipt(queueName, R"([[{"title":"a"}],[{"size":1}]])"), std::runtime_error);
    // A job that was started would reach the queue and cups-pdf within this time (the worked
    // example's takes well under it); the refused one must leave neither a job nor a PDF.
    EXPECT_FALSE(waitUntil([&] { return !receipt_pdfs::since(since).isEmpty(); }, 8s))
        << "a PDF appeared: " << receipt_pdfs::since(since).first().filePath().toStdString();
    EXPECT_EQ(newestJobNumber(), jobsBefore) << "the malformed document reached the queue";
    EXPECT_TRUE(receipt_pdfs::queueIsIdle());
}

// cups-pdf turns the fonts into Type 3 fonts on the way: pdftotext then reads every word's left edge
// exactly but its top from the glyph boxes, and drops the glyph that got code 0 (the first glyph
// drawn). So left edges are compared in dots, tops per font relative to the font's first text,
// and the first text by its right edge. The queue prints at its driver's resolution (300 dpi).
TEST_F(ReceiptPrinting, WorkedExampleLandsOnPaperAtTheLayoutDots)
{
    QPrinter printer(QPrinterInfo::printerInfo(queueName), QPrinter::HighResolution);
    receipt::configureReceiptPrinter(printer);
    const receipt::PrinterMetrics metrics = receipt::printerMetrics(printer);
    const receipt::PrintParameters parameters =
        receipt::readPrintParameters(m_window->settingsTexts(), QLocale::system());
    const receipt::ReceiptLayout layout = receipt::layoutReceipt(
        QString::fromUtf8(workedExample), parameters, metrics, receipt::TextWidthMm, QLocale::system());
    ASSERT_TRUE(layout.ok());
    ASSERT_EQ(layout.ops.size(), 6u);
    const QPointF origin = printer.pageLayout().paintRect(QPageLayout::Point).topLeft();

    const QDateTime since = afterEarlierReceipts();
    printReceipt(queueName, workedExample);
    QString failure;
    const std::vector<Word> words = waitForPdf(since, &failure);
    ASSERT_FALSE(words.empty()) << failure.toStdString();
    ASSERT_EQ(words.size(), 8u) << "RECEIPT, Fried, rice, no, onion, 1, 18.00 and the rule";

    const double dpi = metrics.dpiX;
    const auto dotsX = [&](double points) { return (points - origin.x()) / 72 * dpi; };
    const auto dotsY = [&](const Word &w) { return (w.yMin - origin.y()) / 72 * dpi; };

    QFont title(QStringLiteral("宋体"), 14);
    title.setBold(true);
    const double titleEnd =
        layout.ops[0].x + QFontMetricsF(title, &printer).horizontalAdvance(QStringLiteral("RECEIPT"));
    // The converted widths of the synthetic bold glyphs come back a little rounded.
    EXPECT_NEAR(dotsX(words[0].xMax), titleEnd, 2.0) << "RECEIPT ends elsewhere";

    const std::vector<std::pair<std::size_t, std::size_t>> firstWordOfOp = {
        {1, 1}, {2, 3}, {3, 5}, {4, 6}, {5, 7}};
    const double lineOffset = dotsY(words[1]) - layout.ops[1].y;
    for (const auto &[opIndex, wordIndex] : firstWordOfOp) {
        const receipt::DrawOp &op = layout.ops[opIndex];
        const Word &word = words[wordIndex];
        EXPECT_NEAR(dotsX(word.xMin), op.x, 1.0) << op.text.left(20).toStdString();
        EXPECT_NEAR(dotsY(word) - lineOffset, op.y, 1.0) << op.text.left(20).toStdString();
    }
    EXPECT_EQ(layout.ops[3].y - layout.ops[2].y, 1)
        << "the broken title's piece is truncated, the cell beside it not";
}

} // namespace
