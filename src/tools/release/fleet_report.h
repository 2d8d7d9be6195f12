#pragma once

#include <QByteArrayView>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

// `quorvel-release fleet`: what the maker's own web server log says of its tills. Every request
// of the programs names the program, its version and the till in its User-Agent; the log in the
// combined format (nginx's and Apache's default) keeps it. No I/O here.
namespace fleet_report
{

// One line of a combined log: address, identity, user, [time], "request", status, bytes,
// "referer", "user agent". Quoted fields may hold escaped quotes (\" or nginx's \x22).
struct LogRequest {
    QString address;
    qint64 time = 0; // Unix seconds
    QString request;
    int status = 0;
    QString userAgent;
};
std::optional<LogRequest> readLogLine(QByteArrayView line);

// What a program said of itself: "pavlune/1.0.0.3 (Debian GNU/Linux 12) till/<32 hex digits>",
// anywhere in the User-Agent; nullopt for other clients.
struct ProgramIdentity {
    QString program; // "pavlune" or "update"
    QString version;
    QString system;
    QString tillId; // empty when the till does not send it
};
std::optional<ProgramIdentity> identityFrom(const QString &userAgent);

// The tills seen in a period: each till counts once per program, at the version it asked with
// last. Requests of the programs without a till id are counted by address.
class Fleet
{
public:
    Fleet(std::optional<qint64> since, std::optional<qint64> until);
    void add(const LogRequest &request);
    QStringList reportLines() const;
    int tillCount() const;

private:
    struct Sighting {
        qint64 time = 0;
        QString version;
    };
    std::optional<qint64> m_since;
    std::optional<qint64> m_until;
    QMap<QString, QMap<QString, Sighting>> m_tills; // program → till id → last sighting
    QMap<QString, int> m_anonymous;                 // address → requests without a till id
    int m_requests = 0;
    qint64 m_first = 0;
    qint64 m_last = 0;
};

// "YYYY-MM-DD" (00:00 UTC that day) or "YYYY-MM-DDTHH:MM"; nullopt when it is neither.
std::optional<qint64> readDate(const QString &text);

// Versions in the order of their numbers, the highest first ("1.0.10.0" above "1.0.9.0").
bool higherVersion(const QString &left, const QString &right);

} // namespace fleet_report
