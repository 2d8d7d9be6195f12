#pragma once

#include "pavlune/launch_manifest.h"

#include <QString>
#include <QStringList>

// What the main window learns while it is created and keeps for the run: whether the browser
// runtime is in the program folder, the launch manifest and the origins the page may come from.
struct LaunchStart {
    bool runtimePresent = false;
    LaunchManifest manifest;
    // The manifest arrived and was read: its softname becomes the window's caption.
    bool manifestApplied = false;
    QStringList trustedOrigins; // weburl's, the manifest's list and the settings' list
};

// Looks for the runtime, fetches the launch manifest and reads it. Waits for the fetch while the
// window's events keep running. A manifest that is not the maker's, fresh and current reads as one
// that did not arrive. programFolder ends with a separator.
LaunchStart readLaunchStart(const QString &programFolder);
