/*
 * Fixture tests for loading and saving the named printer list in the INI file named by
 * PAVLUNE_SETTINGS_FILE, which points into a fresh temporary directory for each test. They check
 * three things: a hand-written [printers] list reads with its unusable entries skipped, saving
 * replaces the whole list and leaves the [receipt] section alone, and a save to a path that cannot
 * be created returns false.
 */
#include "pavlune/printing/named_printer_settings.h"
#include "pavlune/printing/receipt_settings.h"
#include "support/scoped_env.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <optional>

namespace
{

using receipt::NamedPrinter;
using receipt::PrinterConnection;

class NamedPrinterSettings : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_path = m_dir.filePath(QStringLiteral("pavlune.ini"));
        // The optional lets the variable be set only once the path is known. The ScopedEnv then
        // lives as long as the fixture.
        m_settingsFile.emplace("PAVLUNE_SETTINGS_FILE", m_path.toUtf8());
    }

    void write(const char *text)
    {
        // QFile closes when it leaves scope, so the text is on disk before the code under test
        // reads it.
        QFile file(m_path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

    QTemporaryDir m_dir;
    QString m_path;
    std::optional<ScopedEnv> m_settingsFile;
};

// Puts `where` into the field that matches the connection. Any connection other than System or
// UsbDevice gets it as the host.
NamedPrinter printer(const QString &name, PrinterConnection connection, const QString &where)
{
    NamedPrinter p;
    p.name = name;
    p.connection = connection;
    if (connection == PrinterConnection::System)
        p.systemPrinter = where;
    else if (connection == PrinterConnection::UsbDevice)
        p.device = where;
    else
        p.host = where;
    return p;
}

// The entries are kept in index order. Entry 5 repeats the name of entry 2, and it is the later
// one that is dropped.
TEST_F(NamedPrinterSettings, AHandWrittenListReadsAndEntriesThatCannotBeUsedAreSkipped)
{
    // As docs/configuration.md shows it, written by hand: no "size", commas left unquoted.
    write(R"([receipt]
ReceiptPrinterName=Receipt-PDF

[printers]
1\name=收银
1\connection=system
1\systemPrinter=Receipt-PDF
2\name=厨房
2\connection=tcp
2\address=192.168.1.50:9100
2\widthDots=576
2\cut=full
3\name=冷菜
3\connection=serial
4\name=吧台
4\connection=usb
4\address=/dev/usb/lp0
4\widthDots=384
4\columnStops=0.00,2.50,3.50,4.2
4\drawerPin=1
5\name=厨房
5\connection=tcp
5\address=192.168.1.51
6\name=外卖
6\connection=tcp
6\address=192.168.1.52:9100
6\widthDots=100
)");
    // printer() leaves the port at its default, which is what an address without a port reads as.
    NamedPrinter kitchen =
        printer(QStringLiteral("厨房"), PrinterConnection::Tcp, QStringLiteral("192.168.1.50"));
    kitchen.cut = escpos::CutMode::Full;
    NamedPrinter bar =
        printer(QStringLiteral("吧台"), PrinterConnection::UsbDevice, QStringLiteral("/dev/usb/lp0"));
    bar.widthDots = 384;
    bar.texts.columnStops = QStringLiteral("0.00,2.50,3.50,4.2");
    bar.drawerPin = 1;
    const std::vector<NamedPrinter> expected{
        printer(QStringLiteral("收银"), PrinterConnection::System, QStringLiteral("Receipt-PDF")), kitchen,
        bar};
    EXPECT_EQ(receipt::loadNamedPrinters(), expected)
        << "entry 3 (no such connection), 5 (a name taken) and 6 (too narrow) are skipped";
    // The [receipt] key in the same file still reads alongside the list.
    EXPECT_EQ(receipt::loadReceiptSettings().printerName, QStringLiteral("Receipt-PDF"));
}

TEST_F(NamedPrinterSettings, SavingReplacesTheWholeListAndKeepsTheReceiptSettings)
{
    receipt::StoredReceiptSettings receiptSettings;
    receiptSettings.printerName = QStringLiteral("Receipt-PDF");
    // Receipt settings are saved first so the test can show that saving printers keeps them.
    ASSERT_TRUE(receipt::saveReceiptSettings(receiptSettings));
    // With no [printers] group yet, the list loads empty.
    EXPECT_TRUE(receipt::loadNamedPrinters().empty());

    NamedPrinter kitchen = printer(QStringLiteral("厨房"), PrinterConnection::Tcp, QStringLiteral("fe80::1"));
    kitchen.port = 9101;
    kitchen.texts = {QStringLiteral("0,2,4"), QStringLiteral("0.1"), QStringLiteral("0.4"),
                     QStringLiteral("9")};
    kitchen.drawerOnMs = 60;
    kitchen.drawerOffMs = 120;
    const std::vector<NamedPrinter> three{
        printer(QStringLiteral("收银"), PrinterConnection::System, QStringLiteral("Receipt-PDF")), kitchen,
        printer(QStringLiteral("吧台"), PrinterConnection::UsbDevice, QStringLiteral("/dev/usb/lp0"))};
    ASSERT_TRUE(receipt::saveNamedPrinters(three));
    EXPECT_EQ(receipt::loadNamedPrinters(), three);
    // Reads the raw file to check the stored forms: the address as a bracketed IPv6 with its port,
    // and the column stops unchanged as text.
    QSettings file(m_path, QSettings::IniFormat);
    EXPECT_EQ(file.value(QStringLiteral("printers/2/address")).toString(), QStringLiteral("[fe80::1]:9101"));
    EXPECT_EQ(file.value(QStringLiteral("printers/2/columnStops")).toString(), QStringLiteral("0,2,4"));

    // Saving a shorter list must remove entries 2 and 3 of the earlier save.
    const std::vector<NamedPrinter> one{three[2]};
    ASSERT_TRUE(receipt::saveNamedPrinters(one));
    EXPECT_EQ(receipt::loadNamedPrinters(), one) << "no entry of the longer list is left behind";
    EXPECT_EQ(receipt::loadReceiptSettings().printerName, QStringLiteral("Receipt-PDF"));
}

TEST_F(NamedPrinterSettings, AFileThatCannotBeWrittenIsSaid)
{
    write("");
    // The path treats an existing regular file as a folder, so nothing can be created there. This
    // override holds for the rest of the test.
    const ScopedEnv unwritable("PAVLUNE_SETTINGS_FILE", (m_path + QStringLiteral("/pavlune.ini")).toUtf8());
    EXPECT_FALSE(receipt::saveNamedPrinters(
        {printer(QStringLiteral("收银"), PrinterConnection::System, QStringLiteral("Receipt-PDF"))}));
    // Loading from that same path finds no printers.
    EXPECT_TRUE(receipt::loadNamedPrinters().empty());
}

} // namespace
