// Any bytes as a launch manifest body: read it and decide the show sequence's branch. Deep or
// huge documents must read as empty values, never crash or hang.
#include "pavlune/start/launch_manifest.h"

#include <QString>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString body =
        QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    bool applied = false;
    const LaunchManifest manifest = readLaunchManifest(body, &applied);
    if (!applied && !manifest.weburl.isEmpty())
        __builtin_trap();
    chooseShowBranch(manifest, size % 2 == 0);
    needsUpdaterRefresh(manifest, QStringLiteral("1.0.0.5"));
    updatePromptText(manifest);
    return 0;
}
