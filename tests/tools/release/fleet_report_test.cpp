// The fleet as the maker's web server log tells it: lines as nginx and Apache write them, the
// programs' identities in them, and the count of tills per version.
#include "tools/release/fleet_report.h"

#include <gtest/gtest.h>

namespace
{

using fleet_report::identityFrom;
using fleet_report::readLogLine;

const char *const shell =
    "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1) pavlune/1.0.0.4 (Debian GNU/Linux 12 "
    "bookworm) till/";

// Builds one access-log line in the combined format with a fixed request, status and size. Only
// the address, the bracketed time and the quoted agent vary, and those are the parts readLogLine
// is checked on.
QByteArray line(const char *time, const QByteArray &agent, const char *address = "10.0.0.7")
{
    return QByteArray(address) + " - - [" + time + "] \"GET /api/index.php HTTP/1.1\" 200 512 \"-\" \"" +
           agent + "\"\n";
}

// A 32-character till id: the number padded on the left with zeros. till(7) is 31 zeros and a 7,
// which is the tillId the identity test expects.
QByteArray till(int number)
{
    return QByteArray::number(number).rightJustified(32, '0');
}

TEST(FleetReport, ReadsCombinedLogLinesOfNginxAndApache)
{
    // Each case gives a line, whether it reads, and the Unix time and unescaped agent it should
    // give. The first two cases show that the zone offset is taken off: 04:48:55 at +0100 is the
    // same second as 03:48:55 at +0000. An unknown month, a day the month lacks, an unclosed agent
    // quote, an empty line and a foreign line all give no value.
    const struct {
        QByteArray line;
        bool read;
        qint64 time;
        const char *agent;
    } cases[] = {
        {line("14/Dec/2026:03:48:55 +0000", "curl/7.88.1"), true, 1797220135, "curl/7.88.1"},
        {line("14/Dec/2026:04:48:55 +0100", "curl/7.88.1"), true, 1797220135, "curl/7.88.1"},
        // nginx escapes a quote as \x22, Apache as \"
        {line("14/Dec/2026:03:48:55 +0000", R"(a \x22quoted\x22 agent)"), true, 1797220135,
         "a \"quoted\" agent"},
        {line("14/Dec/2026:03:48:55 +0000", R"(a \"quoted\" agent)"), true, 1797220135, "a \"quoted\" agent"},
        {"::1 - - [14/Dec/2026:03:48:55 +0000] \"-\" 400 0 \"-\" \"-\"", true, 1797220135, "-"},
        {line("14/Foo/2026:03:48:55 +0000", "x"), false, 0, ""},
        {line("31/Feb/2026:03:48:55 +0000", "x"), false, 0, ""},
        {"10.0.0.7 - - [14/Dec/2026:03:48:55 +0000] \"GET / HTTP/1.1\" 200 5 \"-\" \"cut off", false, 0, ""},
        {"", false, 0, ""},
        {"some other format entirely", false, 0, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        const auto request = readLogLine(c.line);
        // ASSERT ends the whole test at the first case whose readability differs, so no
        // dereference of an empty result follows.
        ASSERT_EQ(request.has_value(), c.read);
        if (request) {
            EXPECT_EQ(request->time, c.time);
            EXPECT_EQ(request->userAgent.toStdString(), c.agent);
        }
    }
}

TEST(FleetReport, FindsTheProgramsIdentityInTheUserAgent)
{
    const struct {
        QString agent;
        // The product token must be exactly pavlune or update ("myupdate" is refused). The
        // parenthesised part becomes system, and a till id that is not the 32-character form
        // ("XYZ") is left empty while the identity still reads.
        const char *program, *version, *system, *tillId; // program nullptr: not one of ours
    } cases[] = {
        {QString::fromLatin1(shell) + QString::fromLatin1(till(7)), "pavlune", "1.0.0.4",
         "Debian GNU/Linux 12 bookworm", "00000000000000000000000000000007"},
        {QStringLiteral("Mozilla/5.0 (Windows NT 6.1; WOW64) update/1.0.0.5 (Windows 10)"), "update",
         "1.0.0.5", "Windows 10", ""},
        {QStringLiteral("update/0"), "update", "0", "", ""},
        {QStringLiteral("Mozilla/5.0 (X11) Chrome/86.0 Safari/537.36"), nullptr, "", "", ""},
        {QStringLiteral("myupdate/1.0"), nullptr, "", "", ""},
        {QStringLiteral("pavlune/1.0 (x) till/XYZ"), "pavlune", "1.0", "x", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.agent.toStdString());
        const auto identity = identityFrom(c.agent);
        ASSERT_EQ(identity.has_value(), c.program != nullptr);
        if (identity) {
            EXPECT_EQ(identity->program.toStdString(), c.program);
            EXPECT_EQ(identity->version.toStdString(), c.version);
            EXPECT_EQ(identity->system.toStdString(), c.system);
            EXPECT_EQ(identity->tillId.toStdString(), c.tillId);
        }
    }
}

TEST(FleetReport, CountsEachTillOnceAtItsLastVersionWithinThePeriod)
{
    fleet_report::Fleet fleet(fleet_report::readDate(QStringLiteral("2026-12-14")),
                              fleet_report::readDate(QStringLiteral("2026-12-15")));
    // Ten tills on 1.0.0.4; three of them take 1.0.0.10 later that day; one asked only the day before.
    for (int n = 0; n < 10; ++n)
        fleet.add(*readLogLine(line("14/Dec/2026:08:00:00 +0000", shell + till(n))));
    for (int n = 0; n < 3; ++n) {
        QByteArray agent = QByteArray(shell).replace("1.0.0.4", "1.0.0.10") + till(n);
        fleet.add(*readLogLine(line("14/Dec/2026:09:00:00 +0000", agent)));
    }
    fleet.add(*readLogLine(line("13/Dec/2026:23:59:59 +0000", shell + till(99))));
    fleet.add(*readLogLine(line("14/Dec/2026:09:30:00 +0000", "update/1.0.0.5 (Windows 10)", "10.0.0.9")));
    fleet.add(*readLogLine(line("14/Dec/2026:09:30:00 +0000", "curl/7.88.1")));

    // Ten, not thirteen: tills 0 to 2 asked twice but count once.
    EXPECT_EQ(fleet.tillCount(), 10);
    const QString report = fleet.reportLines().join(u'\n');
    EXPECT_TRUE(
        report.startsWith(QStringLiteral("10 tills, 14 requests of the programs, 2026-12-14 08:00 UTC "
                                         "to 2026-12-14 09:30 UTC")))
        << report.toStdString();
    EXPECT_TRUE(report.contains(QStringLiteral("pavlune: 10 tills\n"
                                               "  1.0.0.10         3 tills   30.0 %  (newest)\n"
                                               "  1.0.0.4          7 tills   70.0 %")))
        << report.toStdString();
    // With no till id in its agent, the update request is counted by its address instead.
    EXPECT_TRUE(report.contains(QStringLiteral("without a till id: 1 requests from 1 addresses")))
        << report.toStdString();
}

} // namespace
