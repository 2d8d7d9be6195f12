#pragma once

#include <QString>
#include <QStringList>

// Chromium's sandbox and the user the shell runs as. Chromium runs its renderers in a sandbox
// that it refuses to set up for root: as root it runs only with the sandbox switched off, and
// otherwise its helper process ends the whole program with a line on standard error alone.
namespace browser_sandbox
{

// Whether the runtime's sandbox is off: QTWEBENGINE_DISABLE_SANDBOX set (Qt WebEngine reads any
// value, also an empty one), or --no-sandbox among QTWEBENGINE_CHROMIUM_FLAGS or the program's
// own arguments, which Qt WebEngine hands to Chromium as well.
bool sandboxOff(bool disableVariableSet, const QString &chromiumFlags, const QStringList &arguments);

enum class Start {
    Run,               // an ordinary user: the sandbox is on
    RunWithoutSandbox, // root, with the sandbox switched off by the administrator: logged
    RefuseRoot,        // root with the sandbox on: Chromium would end the shell
};
Start startAs(bool root, bool sandboxIsOff);

// The same, read off this process: its user, its environment and arguments.
Start startForThisProcess(const QStringList &arguments);

} // namespace browser_sandbox
