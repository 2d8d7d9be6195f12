#pragma once

#include "layers/trust/minisign.h"
#include "layers/trust/release_trust.h"

#include <QByteArray>
#include <QString>
#include <optional>

// The last signed document of a kind that a program accepted and used, kept with its signature in
// the state folder ("manifest.json" and "manifest.json.minisig"), so that a till whose fresh
// document is refused or cannot be fetched still knows what the maker last said.
namespace release_trust
{

// Writes the document and its signature, each whole or not at all (the old pair stays on failure;
// a pair torn by a crash between the two fails its check when read back). False when a write fails.
bool keepDocument(const QString &document, const QByteArray &body, const QByteArray &signature,
                  const QString &folder = stateFolder());

struct KeptDocument {
    QByteArray body;
    DocumentCheck check; // Good, or Expired: a kept document may have run out since
};

// The kept document, checked again against the keys: its signature must hold and its sequence
// must not be below the highest accepted (an older document left behind). nullopt otherwise, with
// the reason in why (for the log); also when none was kept.
std::optional<KeptDocument> readKeptDocument(const QString &document, const QList<minisign::PublicKey> &keys,
                                             qint64 now, qint64 highestAccepted, QString *why,
                                             const QString &folder = stateFolder());

} // namespace release_trust
