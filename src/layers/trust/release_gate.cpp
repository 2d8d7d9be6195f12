/*
 * Turns a signed document's "rollout" and "halt" members into a Gate, places each till in a
 * release's order by hashing its id with the version, and compares that position with the share.
 * readGate runs on the document, and decide takes its Gate together with the till id and version.
 * decisionText only labels the outcome for logs, and no state is kept between calls.
 */
#include "layers/trust/release_gate.h"

#include <QCryptographicHash>
#include <QtEndian>

namespace release_gate
{

Gate readGate(const json_rules::Json &document)
{
    Gate gate;
    if (const json_rules::Json *rollout = json_rules::member(document, "rollout")) {
        const bool whole = rollout->is_number_integer() || rollout->is_number_unsigned();
        const long long percent = whole ? rollout->get<long long>() : -1;
        // A value that is not a whole number, such as 12.5 or "50", reads as -1 and so becomes 0,
        // and so does 150.
        gate.rolloutPercent = percent >= 0 && percent <= wholeFleet ? int(percent) : 0;
    }
    // Only a halt that reads as the integer 1 halts.
    gate.halted = json_rules::memberInteger(document, "halt") == 1;
    return gate;
}

double tillPosition(const QString &tillId, const QString &version)
{
    const QByteArray digest =
        QCryptographicHash::hash((tillId + QLatin1Char('\n') + version).toUtf8(), QCryptographicHash::Sha256);
    // 53 bits make an exact double in [0, 1).
    const quint64 high = qFromBigEndian<quint64>(digest.constData()) >> 11;
    return double(high) / double(quint64(1) << 53) * wholeFleet;
}

Decision decide(const Gate &gate, const QString &tillId, const QString &version, Asked asked)
{
    // Halt is checked first, so it holds even against staff.
    if (gate.halted)
        return Decision::Halted;
    if (asked == Asked::ByStaff || gate.rolloutPercent >= wholeFleet)
        return Decision::Update;
    // A till that could not keep an id waits for the whole fleet rather than joining every share.
    if (tillId.isEmpty())
        return Decision::NotYet;
    // The comparison is strict: a share of 0 offers to no till, and a till at exactly 50 waits at
    // a share of 50.
    return tillPosition(tillId, version) < gate.rolloutPercent ? Decision::Update : Decision::NotYet;
}

QString decisionText(Decision decision)
{
    switch (decision) {
    case Decision::Update:
        return QStringLiteral("offered");
    case Decision::NotYet:
        return QStringLiteral("not yet: this till is outside the release's share");
    case Decision::Halted:
        return QStringLiteral("halted by the maker");
    }
    return {};
}

} // namespace release_gate
