#pragma once

#include <QString>
#include <functional>

// The start without the browser runtime: downloads the archive library (when missing) and the
// runtime archive from the component server into the program folder, unpacks the runtime and
// restarts the shell into the browser. Stops after any step where closing says the window is
// closing. programFolder ends with a separator.
void runComponentBootstrap(const QString &programFolder, const std::function<bool()> &closing);
