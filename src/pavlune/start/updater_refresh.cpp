/*
 * Brings the program folder's update.exe to the version the manifest names before the show
 * sequence goes on: it compares the file's version, stops running updaters, then downloads the
 * replacement over the file.
 */
#include "pavlune/start/updater_refresh.h"

#include "layers/os/file_version.h"
#include "layers/os/process_control.h"
#include "pavlune/start/shell_download.h"
#include "pavlune/window/status_overlay.h"

void refreshUpdater(const QString &programFolder, const LaunchManifest &manifest)
{
    const QString updater = programFolder + QStringLiteral("update.exe");
    if (!needsUpdaterRefresh(manifest, FileVersionText(updater)))
        return;
    os::endProcess(QStringLiteral("update.exe"));
    ShowStatus(QStringLiteral("升级程序加载"), 3600);
    downupdate(manifest.downupdateurl, updater, false);
}
