/*
 * Reads a manifest body into LaunchManifest and derives from it what the start does. gatedForTill
 * clears update flags according to the release gate's decision, chooseShowBranch picks the update
 * prompt, the browser start or the component bootstrap, and needsUpdaterRefresh compares the
 * updater's version text. withoutUpdates keeps only the page and caption fields of an earlier
 * manifest. Each function depends only on its arguments and the compiled-in versions.
 */
#include "pavlune/start/launch_manifest.h"

#include "layers/json/json_rules.h"

LaunchManifest readLaunchManifest(const QString &body, bool *applied)
{
    LaunchManifest manifest;
    // Cleared first, so every early return reports the body as not applied.
    if (applied)
        *applied = false;
    // A plain text search: a body with "version" in quotes anywhere counts as applied, and one
    // that then fails to parse is applied yet left with empty values.
    if (!body.contains(QStringLiteral("\"version\"")))
        return manifest;
    if (applied)
        *applied = true;
    const auto document = json_rules::parse(body);
    if (!document)
        return manifest;
    using json_rules::memberInteger;
    using json_rules::memberText;
    manifest.upstr = memberText(*document, "upstr");
    manifest.isupdate = memberInteger(*document, "isupdate");
    manifest.isupupdate = memberInteger(*document, "isupupdate");
    manifest.version = memberText(*document, "version");
    manifest.updateversion = memberText(*document, "updateversion");
    manifest.subversion = memberText(*document, "subversion");
    manifest.downupdateurl = memberText(*document, "downupdateurl");
    manifest.helpurl = memberText(*document, "helpurl");
    manifest.remourl = memberText(*document, "remourl");
    manifest.softname = memberText(*document, "softname");
    manifest.weburl = memberText(*document, "weburl");
    // Any value that is not an array leaves trustedorigins empty.
    if (const json_rules::Json *origins = json_rules::member(*document, "trustedorigins");
        origins && origins->is_array()) {
        for (const json_rules::Json &origin : *origins)
            manifest.trustedorigins << json_rules::toText(origin);
    }
    manifest.gate = release_gate::readGate(*document);
    return manifest;
}

LaunchManifest withoutUpdates(const LaunchManifest &kept)
{
    // Starting from a default manifest leaves isupdate, isupupdate and every version text at 0 or
    // empty, so no update can follow from it.
    LaunchManifest manifest;
    manifest.helpurl = kept.helpurl;
    manifest.remourl = kept.remourl;
    manifest.softname = kept.softname;
    manifest.weburl = kept.weburl;
    manifest.trustedorigins = kept.trustedorigins;
    return manifest;
}

LaunchManifest gatedForTill(const LaunchManifest &manifest, release_gate::Decision decision)
{
    LaunchManifest gated = manifest;
    // Only Update keeps isupdate; Halted also clears isupupdate, while other decisions keep the
    // updater refresh.
    if (decision != release_gate::Decision::Update)
        gated.isupdate = 0;
    if (decision == release_gate::Decision::Halted)
        gated.isupupdate = 0;
    return gated;
}

QString staleReleaseText()
{
    return QStringLiteral("软件发布信息已过期,请联系软件供应商");
}

ShowBranch chooseShowBranch(const LaunchManifest &manifest, bool runtimePresent)
{
    // A prompt needs a version whose text differs from CLIENT_VERSION and isupdate exactly 1; a
    // manifest with version "260119" never prompts, and then only the runtime's presence decides.
    if (manifest.version != CLIENT_VERSION && manifest.isupdate == 1)
        return ShowBranch::UpdatePrompt;
    if (runtimePresent)
        return ShowBranch::BrowserStart;
    return ShowBranch::ComponentBootstrap;
}

bool needsUpdaterRefresh(const LaunchManifest &manifest, const QString &updaterVersionText)
{
    // Empty version text from a missing updater differs from any non-empty updateversion, so a
    // missing file is refreshed when isupupdate is 1.
    return manifest.isupupdate == 1 && updaterVersionText != manifest.updateversion;
}

QString updatePromptText(const LaunchManifest &manifest)
{
    return QStringLiteral("检测到软件有新的更新\r\n") + manifest.upstr;
}
