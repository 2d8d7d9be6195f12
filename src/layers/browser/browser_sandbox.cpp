/*
 * Decides whether the shell may start, from whether it runs as root and whether Chromium's sandbox
 * was switched off in its environment or arguments; startForThisProcess reads those inputs and
 * passes them to startAs.
 */
#include "layers/browser/browser_sandbox.h"

#include "layers/os/process_user.h"

namespace browser_sandbox
{

bool sandboxOff(bool disableVariableSet, const QString &chromiumFlags, const QStringList &arguments)
{
    const QString noSandbox = QStringLiteral("--no-sandbox");
    // The flags are split on blanks and each word is matched whole, so "--no-sandbox-x" does not
    // count.
    return disableVariableSet || chromiumFlags.split(u' ', Qt::SkipEmptyParts).contains(noSandbox) ||
           arguments.contains(noSandbox);
}

Start startAs(bool root, bool sandboxIsOff)
{
    if (!root)
        return Start::Run;
    return sandboxIsOff ? Start::RunWithoutSandbox : Start::RefuseRoot;
}

Start startForThisProcess(const QStringList &arguments)
{
    // mid(1) drops the program's own path, so only the real arguments are searched.
    return startAs(os::runsAsRoot(),
                   sandboxOff(qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"),
                              qEnvironmentVariable("QTWEBENGINE_CHROMIUM_FLAGS"), arguments.mid(1)));
}

} // namespace browser_sandbox
