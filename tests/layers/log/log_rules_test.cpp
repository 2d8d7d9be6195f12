// The log's rules as plain functions: what an address may show, how a line reads, how files rotate.
#include "layers/log/log_rules.h"

#include <gtest/gtest.h>

namespace
{

struct AddressCase {
    const char *name;
    const char *address;
    const char *logged;
    friend void PrintTo(const AddressCase &c, std::ostream *os) { *os << c.name; }
};

class LoggableAddress : public ::testing::TestWithParam<AddressCase>
{
};

TEST_P(LoggableAddress, KeepsWhatFindsTheFaultAndDropsWhatCouldBeASecret)
{
    const AddressCase &c = GetParam();
    EXPECT_EQ(log_rules::loggableAddress(QString::fromUtf8(c.address)).toStdString(), c.logged);
}

INSTANTIATE_TEST_SUITE_P(
    Table, LoggableAddress,
    ::testing::Values(
        AddressCase{"manifest query stays", "http://127.0.0.1:8080/api/index.php?s=Update&a=index_json",
                    "http://127.0.0.1:8080/api/index.php?s=Update&a=index_json"},
        AddressCase{"user and password go", "http://shop:hunter2@example.test/static/a.bin",
                    "http://example.test/static/a.bin"},
        AddressCase{"fragment goes", "http://example.test/pos.html#token=abc",
                    "http://example.test/pos.html"},
        AddressCase{"secret names lose their values",
                    "http://example.test/f?token=abc&api_key=k&Password=p&sid=1&sign=x&file=a.zip",
                    "http://example.test/f?token=***&api_key=***&Password=***&sid=***&sign=***&file=a.zip"},
        AddressCase{"a token under a bland name goes",
                    "http://example.test/f?x=eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0&n=3",
                    "http://example.test/f?x=***&n=3"},
        AddressCase{"short plain values stay", "http://example.test/f?page=2&lang=zh-CN",
                    "http://example.test/f?page=2&lang=zh-CN"},
        AddressCase{"empty values stay empty", "http://example.test/f?token=&a",
                    "http://example.test/f?token=&a"},
        AddressCase{"encoded secret value", "http://example.test/f?session=a%26b%3Dc",
                    "http://example.test/f?session=***"},
        AddressCase{"not an address", "http://[::1", "(invalid address)"}));

TEST(LogLine, IsOneLineWithTimeLevelCategoryAndMessage)
{
    const QDateTime time(QDate(2026, 1, 19), QTime(8, 30, 5, 42), Qt::UTC);
    EXPECT_EQ(log_rules::formatLine(time, QtWarningMsg, "quorvel.print", QStringLiteral("收据 1 printed")),
              QByteArray("2026-01-19T08:30:05.042Z warning quorvel.print: ") +
                  QStringLiteral("收据 1 printed").toUtf8() + "\n");
    // A message cannot forge a second line, nor hide one with control characters.
    EXPECT_EQ(log_rules::formatLine(time, QtInfoMsg, nullptr, QStringLiteral("a\nb\rc\x1b[2Jd")),
              QByteArray("2026-01-19T08:30:05.042Z info default: a\\nb\\rc\\x1b[2Jd\n"));
}

TEST(LogRotation, RotatesBeforeALineWouldPassTheLimit)
{
    struct Case {
        qint64 file;
        qint64 line;
        bool rotate;
    };
    for (const Case &c : {Case{0, 10, false}, Case{90, 10, false}, Case{91, 10, true}, Case{0, 500, false},
                          Case{1, 500, true}}) {
        EXPECT_EQ(log_rules::needsRotation(c.file, c.line, 100), c.rotate) << c.file << " + " << c.line;
    }
}

TEST(LogRotation, MovesEachFileOneUpOldestFirst)
{
    const QList<std::pair<QString, QString>> expected{{QStringLiteral("p.log.2"), QStringLiteral("p.log.3")},
                                                      {QStringLiteral("p.log.1"), QStringLiteral("p.log.2")},
                                                      {QStringLiteral("p.log"), QStringLiteral("p.log.1")}};
    EXPECT_EQ(log_rules::rotationRenames(QStringLiteral("p.log"), 4), expected);
    EXPECT_TRUE(log_rules::rotationRenames(QStringLiteral("p.log"), 1).isEmpty());
}

} // namespace
