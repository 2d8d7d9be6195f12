#pragma once

#include <QString>
#include <functional>

// The start without the browser runtime: downloads the archive library (when missing or no longer
// the one the maker signed) and the runtime archive from the component server into the program
// folder, checks both against their signatures, unpacks the runtime and restarts the shell into
// the browser. A component that fails its check is removed and the bootstrap throws
// componentRefusedText; the next start tries again. Stops after any step where closing says the
// window is closing. programFolder ends with a separator.
void runComponentBootstrap(const QString &programFolder, const std::function<bool()> &closing);

// The error box's text for a component that is not the one the maker signed.
QString componentRefusedText(const QString &name);
