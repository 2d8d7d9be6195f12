/*
 * Collects what the window needs at start: runtime presence from the marker file, the signed
 * launch manifest fetched with the shell profile and read, and the trusted origins built from
 * weburl, the manifest's list and the settings' list.
 */
#include "pavlune/launch_start.h"

#include "layers/browser/origin_policy.h"
#include "layers/config/server_hosts.h"
#include "layers/trust/fetch_signed_text.h"
#include "layers/trust/release_trust.h"
#include "pavlune/web_settings.h"

#include <QFile>
#include <QLoggingCategory>

namespace
{
Q_LOGGING_CATEGORY(lcShell, "quorvel.shell")
} // namespace

LaunchStart readLaunchStart(const QString &programFolder)
{
    LaunchStart start;
    start.runtimePresent = QFile::exists(programFolder + QStringLiteral("cef79/libcef.dll"));
    const SignedText body = FetchSignedText(server_hosts::launchManifestUrl(),
                                            release_trust::manifestDocument, shellFetchProfile);
    start.manifest = readLaunchManifest(body.text, &start.manifestApplied);
    // Only a body that arrived but did not apply is warned about; an empty body passes silently.
    if (!start.manifestApplied && !body.text.isEmpty())
        qCWarning(lcShell)
            << "launch manifest ignored: no \"version\" in it, or not a JSON object within the limits";
    start.trustedOrigins = origin_policy::trustedOrigins(
        start.manifest.weburl, start.manifest.trustedorigins + trustedOriginsSetting());
    return start;
}
