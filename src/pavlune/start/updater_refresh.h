#pragma once

#include "pavlune/start/launch_manifest.h"

#include <QString>

// The show sequence's updater refresh: when the manifest asks for it and the program folder's
// update.exe is not of the version it names, stops every running updater and downloads the
// manifest's one over it, its progress in the status overlay. programFolder ends with a separator.
void refreshUpdater(const QString &programFolder, const LaunchManifest &manifest);
