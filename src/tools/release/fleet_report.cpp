/*
 * Reads access-log lines in the combined format, picks out requests of the programs by their
 * User-Agent and tallies them into a report of tills and versions for each program. readLogLine
 * turns one line into a LogRequest, using quoted to walk the escaped quoted fields and logTime to
 * turn the bracketed time into Unix seconds. Fleet::add filters each request by the period and by
 * identityFrom, keeps only the latest sighting of each till per program, and counts requests
 * without a till id by address. reportLines then reads those maps, sorting versions with
 * higherVersion; readDate parses the period's bounds.
 */
#include "tools/release/fleet_report.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>

namespace fleet_report
{

namespace
{

// A quoted field from position at (just past its opening quote); at is left past its closing one.
std::optional<QByteArray> quoted(QByteArrayView line, qsizetype &at)
{
    // Escapes are undone: \xHH becomes that byte when two hex digits follow, and any other escaped
    // character stands for itself, e.g. \" for a quote; a backslash at the very end of the line is
    // kept as text.
    QByteArray text;
    while (at < line.size()) {
        const char c = line[at++];
        if (c == '"')
            return text;
        if (c == '\\' && at < line.size()) {
            const char escaped = line[at++];
            // Both hex digits must lie on the line; when they are not hex, the x is kept as a
            // plain character and the two characters are read on as ordinary text.
            if (escaped == 'x' && at + 1 < line.size()) {
                bool ok = false;
                const int code = QByteArray(line.sliced(at, 2).data(), 2).toInt(&ok, 16);
                if (ok) {
                    text += char(code);
                    at += 2;
                    continue;
                }
            }
            text += escaped;
            continue;
        }
        text += c;
    }
    // The line ended before a closing quote, so the field is not whole and readLogLine refuses the
    // line.
    return std::nullopt;
}

std::optional<qint64> logTime(QByteArrayView text)
{
    // 14/Dec/2026:03:48:55 +0000
    static const QRegularExpression form(QStringLiteral(
        "^(\\d{2})/([A-Z][a-z]{2})/(\\d{4}):(\\d{2}):(\\d{2}):(\\d{2}) ([+-])(\\d{2})(\\d{2})$"));
    // Latin-1 maps each byte to one character; anything but the exact form fails the match.
    const QRegularExpressionMatch match = form.match(QString::fromLatin1(text));
    if (!match.hasMatch())
        return std::nullopt;
    static const QStringList months{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // indexOf gives -1 for an unknown month name, so month becomes 0 and is refused below; QDate
    // also refuses a day such as 31 Feb.
    const int month = int(months.indexOf(match.captured(2))) + 1;
    const QDate date(match.captured(3).toInt(), month, match.captured(1).toInt());
    const QTime time(match.captured(4).toInt(), match.captured(5).toInt(), match.captured(6).toInt());
    if (month == 0 || !date.isValid() || !time.isValid())
        return std::nullopt;
    // The zone offset in seconds, e.g. +0130 gives (1*60+30)*60 = 5400; the wall time is read as
    // UTC, then the offset is taken off for a + zone and added for a - zone, so 10:00 +0100 is
    // 09:00 UTC.
    const int offset = (match.captured(8).toInt() * 60 + match.captured(9).toInt()) * 60;
    const qint64 local = QDateTime(date, time, Qt::UTC).toSecsSinceEpoch();
    return match.captured(7) == u"+" ? local - offset : local + offset;
}

QString shownTime(qint64 time)
{
    return QDateTime::fromSecsSinceEpoch(time, Qt::UTC).toString(QStringLiteral("yyyy-MM-dd HH:mm 'UTC'"));
}

} // namespace

std::optional<LogRequest> readLogLine(QByteArrayView line)
{
    // Trailing line breaks are dropped, so the last quoted field ends at the line's end.
    while (!line.isEmpty() && (line.back() == '\n' || line.back() == '\r'))
        line.chop(1);
    LogRequest request;
    const qsizetype firstSpace = line.indexOf(' ');
    const qsizetype open = line.indexOf('[');
    const qsizetype close = open < 0 ? -1 : line.indexOf(']', open);
    // The address must come before the first space and the time bracket after it; a line without
    // both brackets is refused.
    if (firstSpace <= 0 || open < firstSpace || close < 0)
        return std::nullopt;
    request.address = QString::fromLatin1(line.first(firstSpace));
    const auto time = logTime(line.sliced(open + 1, close - open - 1));
    if (!time)
        return std::nullopt;
    request.time = *time;
    // The request field is the first quoted field after the closing bracket.
    qsizetype at = line.indexOf('"', close);
    if (at < 0)
        return std::nullopt;
    ++at;
    const auto requestText = quoted(line, at);
    if (!requestText)
        return std::nullopt;
    request.request = QString::fromUtf8(*requestText);
    // status and bytes, then the referer and the user agent
    const qsizetype refererQuote = line.indexOf('"', at);
    if (refererQuote < 0)
        return std::nullopt;
    // Status and bytes lie between the request and the referer; simplified folds runs of spaces,
    // and a status that is not a number becomes 0 rather than refusing the line.
    const QList<QByteArray> numbers =
        QByteArray(line.sliced(at, refererQuote - at).data(), refererQuote - at).simplified().split(' ');
    request.status = numbers.value(0).toInt();
    at = refererQuote + 1;
    // The referer is not kept, but it must be a whole quoted field, and reading it moves at past
    // any quote it escapes.
    if (!quoted(line, at))
        return std::nullopt;
    const qsizetype agentQuote = line.indexOf('"', at);
    if (agentQuote < 0)
        return std::nullopt;
    at = agentQuote + 1;
    const auto agent = quoted(line, at);
    if (!agent)
        return std::nullopt;
    request.userAgent = QString::fromUtf8(*agent);
    return request;
}

std::optional<ProgramIdentity> identityFrom(const QString &userAgent)
{
    // The token must start the User-Agent or follow white space, and must end before white space
    // or the end. The version is one run of printable ASCII without spaces or parentheses; the
    // system in parentheses and till/ with 32 lowercase hex digits are optional, and an absent
    // group captures empty text.
    static const QRegularExpression token(QStringLiteral(
        "(?:^|\\s)(pavlune|update)/([!-'*-~]+)(?:\\s+\\(([^()]*)\\))?(?:\\s+till/([0-9a-f]{32}))?(?=\\s|$)"));
    const QRegularExpressionMatch match = token.match(userAgent);
    if (!match.hasMatch())
        return std::nullopt;
    return ProgramIdentity{match.captured(1), match.captured(2), match.captured(3), match.captured(4)};
}

std::optional<qint64> readDate(const QString &text)
{
    // The first form that parses wins, the date alone giving midnight; setTimeSpec keeps the
    // parsed wall time and reads it as UTC instead of local time.
    for (const QString &form : {QStringLiteral("yyyy-MM-dd"), QStringLiteral("yyyy-MM-ddTHH:mm")}) {
        QDateTime time = QDateTime::fromString(text, form);
        if (time.isValid()) {
            time.setTimeSpec(Qt::UTC);
            return time.toSecsSinceEpoch();
        }
    }
    return std::nullopt;
}

bool higherVersion(const QString &left, const QString &right)
{
    // Fields compare as numbers, a missing or non-numeric field as 0, so "1.0.10" is above
    // "1.0.9"; only numerically equal versions such as "1.0" and "1.0.0" fall through to text
    // order.
    const QStringList a = left.split(u'.');
    const QStringList b = right.split(u'.');
    for (qsizetype i = 0; i < std::max(a.size(), b.size()); ++i) {
        const qint64 x = a.value(i).toLongLong();
        const qint64 y = b.value(i).toLongLong();
        if (x != y)
            return x > y;
    }
    return left > right;
}

Fleet::Fleet(std::optional<qint64> since, std::optional<qint64> until) : m_since(since), m_until(until) {}

void Fleet::add(const LogRequest &request)
{
    // The period is half-open: a request at since counts, one at until does not.
    if ((m_since && request.time < *m_since) || (m_until && request.time >= *m_until))
        return;
    const auto identity = identityFrom(request.userAgent);
    if (!identity)
        return;
    // The first counted request sets both bounds; later ones only widen them.
    m_first = m_requests == 0 ? request.time : std::min(m_first, request.time);
    m_last = m_requests == 0 ? request.time : std::max(m_last, request.time);
    ++m_requests;
    if (identity->tillId.isEmpty()) {
        ++m_anonymous[request.address];
        return;
    }
    Sighting &seen = m_tills[identity->program][identity->tillId];
    // A later sighting replaces the stored one; on a tie in time, the request added last wins.
    if (request.time >= seen.time)
        seen = {request.time, identity->version};
}

int Fleet::tillCount() const
{
    // A till id seen under both programs counts once here, though each program's line counts it.
    QSet<QString> tills;
    for (const auto &program : m_tills)
        for (auto till = program.cbegin(); till != program.cend(); ++till)
            tills.insert(till.key());
    return int(tills.size());
}

QStringList Fleet::reportLines() const
{
    QStringList lines;
    // With nothing counted, m_first and m_last were never set, so the report is this one line.
    if (m_requests == 0)
        return {QStringLiteral("no request of the programs in the period")};
    lines << QStringLiteral("%1 tills, %2 requests of the programs, %3 to %4")
                 .arg(tillCount())
                 .arg(m_requests)
                 .arg(shownTime(m_first), shownTime(m_last));
    for (auto program = m_tills.cbegin(); program != m_tills.cend(); ++program) {
        QMap<QString, int> byVersion;
        for (const Sighting &seen : program.value())
            ++byVersion[seen.version];
        QStringList versions = byVersion.keys();
        // Highest first, so versions.first() is the version marked newest.
        std::sort(versions.begin(), versions.end(), higherVersion);
        const int tills = int(program.value().size());
        lines << QStringLiteral("%1: %2 tills").arg(program.key(), QString::number(tills));
        for (const QString &version : versions) {
            // The share is of the program's tills, e.g. 3 of 8 tills gives 37.5 in a field five
            // wide.
            const int count = byVersion.value(version);
            // One pass over the line: a version is text from the log and may hold "%2".
            lines << QStringLiteral("  %1  %2 tills  %3 %4")
                         .arg(version.leftJustified(12), QStringLiteral("%1").arg(count, 4),
                              QString::number(100.0 * count / tills, 'f', 1).rightJustified(5),
                              version == versions.first() ? QStringLiteral("%  (newest)")
                                                          : QStringLiteral("%"));
        }
    }
    // Requests without a till id are summed over all addresses, and both totals are shown.
    if (!m_anonymous.isEmpty()) {
        int requests = 0;
        for (const int count : m_anonymous)
            requests += count;
        lines << QStringLiteral("without a till id: %1 requests from %2 addresses")
                     .arg(requests)
                     .arg(m_anonymous.size());
    }
    lines << QStringLiteral("(a till counts once per program, at the version it asked with last)");
    return lines;
}

} // namespace fleet_report
