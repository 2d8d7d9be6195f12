#pragma once

#include "layers/trust/release_gate.h"

#include <QString>
#include <QStringList>
#include <cstdint>

// The shell's compiled-in versions, compared as text with the manifest's.
inline const QString CLIENT_VERSION = QStringLiteral("260119");
inline const QString CLIENT_SUBVERSION = QStringLiteral("03");

// The launch manifest: fetched once when the main window is created and kept for the run.
struct LaunchManifest {
    QString upstr;
    std::int32_t isupdate = 0;
    std::int32_t isupupdate = 0;
    QString version;
    QString updateversion;
    QString subversion;
    QString downupdateurl;
    QString helpurl;
    QString remourl;
    QString softname;
    QString weburl;
    // More origins the maker trusts beside weburl's own (optional): an array of addresses.
    QStringList trustedorigins;
    // Which tills the release is for, and whether the maker halted it (members rollout and halt).
    release_gate::Gate gate;
};

// Reads a manifest body. A body without the text "version" in double quotes is ignored entirely
// (nullopt-like: *applied false and empty values); otherwise every member is read by the JSON
// reading rules, a missing member reading as empty text or 0, and trustedorigins as the text of
// each element of an array (anything but an array reads as none).
LaunchManifest readLaunchManifest(const QString &body, bool *applied);

// What the shell takes from the last manifest it accepted when a fresh one is refused or cannot be
// fetched: the web application (weburl, the origins it trusts beside it, the assistance tool) and
// the caption, never an update (no prompt, no updater refresh, no versions to compare).
LaunchManifest withoutUpdates(const LaunchManifest &kept);

// The manifest as this till takes it, after the release's gate: a till outside the release's
// share reads isupdate as 0, and a halted release offers neither an update nor the updater's
// refresh (isupdate and isupupdate 0). What the page needs stays as it is.
LaunchManifest gatedForTill(const LaunchManifest &manifest, release_gate::Decision decision);

// The notice that the shell shows once when it runs on a kept manifest.
QString staleReleaseText();

// What the show sequence does after the updater refresh: exactly one of these.
enum class ShowBranch { UpdatePrompt, BrowserStart, ComponentBootstrap };
ShowBranch chooseShowBranch(const LaunchManifest &manifest, bool runtimePresent);

// Whether update.exe must be replaced: asked for, and its version text differs from the one
// the manifest names (a missing file has empty version text).
bool needsUpdaterRefresh(const LaunchManifest &manifest, const QString &updaterVersionText);

// The text of the update prompt: the notice, CR LF, then the manifest's notes.
QString updatePromptText(const LaunchManifest &manifest);
