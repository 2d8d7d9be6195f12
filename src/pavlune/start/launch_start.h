#pragma once

#include "layers/trust/fetch_signed_text.h"
#include "pavlune/start/launch_manifest.h"

#include <QString>
#include <QStringList>

// What the main window learns while it is created and keeps for the run: whether the browser
// runtime is in the program folder, the launch manifest and the origins the page may come from.
struct LaunchStart {
    bool runtimePresent = false;
    LaunchManifest manifest;
    // The manifest arrived and was read: its softname becomes the window's caption.
    bool manifestApplied = false;
    // The manifest is the last one accepted before, kept because the fresh one was refused or
    // could not be fetched: the staff are told once that the release information is out of date.
    bool manifestKept = false;
    QStringList trustedOrigins; // weburl's, the manifest's list and the settings' list
};

// Looks for the runtime, fetches the launch manifest and reads it. Waits for the fetch while the
// window's events keep running. When the fresh manifest is not the maker's, fresh and current, or
// does not arrive, the last one accepted is read instead (without its updates, withoutUpdates);
// only when none was ever accepted does the shell go on without a manifest. programFolder ends
// with a separator.
LaunchStart readLaunchStart(const QString &programFolder);

// The launch manifest fetched and checked (FetchSignedText); one that the shell can read is kept
// in the state folder with its signature, as the last one accepted.
SignedText fetchLaunchManifest();
