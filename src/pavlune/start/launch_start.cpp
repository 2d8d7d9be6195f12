/*
 * Works out how the shell starts. readLaunchStart checks for the unpacked runtime and fetches the
 * signed manifest, and fetchLaunchManifest keeps a verified, readable copy. A verified manifest
 * passes through the release gate for this till; any other outcome falls back to the kept manifest
 * without its updates. Trusted origins are then built from whichever manifest resulted, together
 * with the setting's origins.
 */
#include "pavlune/start/launch_start.h"

#include "layers/browser/origin_policy.h"
#include "layers/config/server_hosts.h"
#include "layers/trust/kept_document.h"
#include "layers/trust/release_trust.h"
#include "layers/trust/till_id.h"
#include "pavlune/start/web_settings.h"

#include <QDateTime>
#include <QFile>
#include <QLoggingCategory>

namespace
{
Q_LOGGING_CATEGORY(lcShell, "quorvel.shell")

bool readable(const QString &body)
{
    // The manifest is parsed only to learn whether it applies; the parsed values are dropped.
    bool applied = false;
    readLaunchManifest(body, &applied);
    return applied;
}

// The last manifest accepted, checked again; its updates are not offered.
void readKeptManifest(LaunchStart &start, SignedFetch freshOutcome)
{
    // The cause appears only in the log lines.
    const QString cause = freshOutcome == SignedFetch::Refused ? QStringLiteral("was refused")
                                                               : QStringLiteral("could not be fetched");
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    QString why;
    // The kept copy is read with the trusted keys, the current time and the highest sequence
    // stored for manifests; why receives the reason when none is returned.
    const auto kept = release_trust::readKeptDocument(
        release_trust::manifestDocument, release_trust::trustedKeys(), now,
        release_trust::SequenceStore().highest(release_trust::manifestDocument), &why);
    // With no usable kept copy, start.manifest stays default and manifestApplied stays false.
    if (!kept) {
        qCWarning(lcShell).noquote()
            << QStringLiteral("the launch manifest %1, and no earlier one can be used: %2").arg(cause, why);
        return;
    }
    start.manifest =
        withoutUpdates(readLaunchManifest(QString::fromUtf8(kept->body), &start.manifestApplied));
    // manifestKept is true only when the kept body was itself applied.
    start.manifestKept = start.manifestApplied;
    qCWarning(lcShell).noquote()
        << QStringLiteral("the launch manifest %1: the page and caption come from the one accepted before "
                          "(sequence %2, %3 %4), without its updates")
               .arg(cause)
               .arg(kept->check.sequence)
               .arg(kept->check.expires < now ? QStringLiteral("expired") : QStringLiteral("expires"),
                    QDateTime::fromSecsSinceEpoch(kept->check.expires, Qt::UTC).toString(Qt::ISODate));
}
// A release the maker gives to a share of its tills first, or halted, is offered only as the
// gate says for this till.
LaunchManifest gateForThisTill(const LaunchManifest &manifest)
{
    // The gate is consulted only when the manifest offers an update or is halted; otherwise the
    // manifest returns unchanged and no till id is read.
    const bool offersUpdate = manifest.version != CLIENT_VERSION && manifest.isupdate == 1;
    if (!offersUpdate && !manifest.gate.halted)
        return manifest;
    const release_gate::Decision decision = release_gate::decide(
        manifest.gate, till_id::tillId(), manifest.version, release_gate::Asked::AtStart);
    qCInfo(lcShell).noquote() << QStringLiteral("release %1 for %2 % of the tills%3: %4")
                                     .arg(manifest.version, QString::number(manifest.gate.rolloutPercent),
                                          manifest.gate.halted ? QStringLiteral(", halted") : QString(),
                                          release_gate::decisionText(decision));
    return gatedForTill(manifest, decision);
}
} // namespace

SignedText fetchLaunchManifest()
{
    const SignedText fetched = FetchSignedText(server_hosts::launchManifestUrl(),
                                               release_trust::manifestDocument, shellFetchProfile);
    // Only a verified and applied body is stored; a failure to store is logged, and the fetched
    // result is returned either way.
    if (fetched.outcome == SignedFetch::Verified && readable(fetched.text) &&
        !release_trust::keepDocument(release_trust::manifestDocument, fetched.body, fetched.signature))
        qCWarning(lcShell).noquote() << "could not keep the launch manifest in"
                                     << release_trust::stateFolder();
    return fetched;
}

LaunchStart readLaunchStart(const QString &programFolder)
{
    LaunchStart start;
    // Runtime presence is judged by the single file cef79/libcef.dll under the program folder.
    start.runtimePresent = QFile::exists(programFolder + QStringLiteral("cef79/libcef.dll"));
    const SignedText body = fetchLaunchManifest();
    // Any outcome other than Verified, refused or not fetched, falls back to the kept manifest.
    if (body.outcome == SignedFetch::Verified) {
        start.manifest = gateForThisTill(readLaunchManifest(body.text, &start.manifestApplied));
        if (!start.manifestApplied)
            qCWarning(lcShell)
                << "launch manifest ignored: no \"version\" in it, or not a JSON object within the limits";
    } else {
        readKeptManifest(start, body.outcome);
    }
    // Origins are computed even from an empty manifest, from its weburl together with the
    // manifest's and the setting's lists.
    start.trustedOrigins = origin_policy::trustedOrigins(
        start.manifest.weburl, start.manifest.trustedorigins + trustedOriginsSetting());
    return start;
}
