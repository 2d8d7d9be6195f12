#pragma once

#include "layers/trust/release_trust.h"

#include <QByteArray>
#include <QString>

// The till id: random, made once per installation and kept in the state folder beside what the
// programs accepted ("till-id"), shared by both programs. It says nothing of the person, the
// machine or its serial numbers; it only tells one till from another, for a staged rollout and in
// the maker's server log.
namespace till_id
{

// 32 lower-case hex digits.
bool isTillId(const QString &text);

// The kept id, made and kept first when there is none (or what is there is not an id). Two
// programs starting at once agree on one. Empty only when the state folder cannot be written and
// holds none; a till without an id is outside every partial rollout.
QString tillId(const QString &folder = release_trust::stateFolder());

// What a program says of itself in every request's User-Agent (http::setClientIdentity): its name
// and file version, the system, and the till id unless the till's settings say
// [till] TillIdInRequests=false.
QByteArray identityOfThisProgram(const QString &program);

} // namespace till_id
