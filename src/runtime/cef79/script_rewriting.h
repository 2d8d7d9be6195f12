#pragma once

#include <QString>

namespace script_rewriting
{
// An extension's code with each "native function f(args);" declaration replaced by a function
// that hands its name and arguments to the page's native caller, window.<callerName>.
QString rewriteNativeFunctions(const QString &code, const QString &extensionName, const QString &callerName);

// The script that defines window.<callerName> once per page: it asks the runtime with a prompt
// whose text is marker and whose default is the call as JSON. Prompt and JSON are captured before
// any script of the page runs, so a page that replaces them later does not break the bridge.
QString nativeCallerScript(const QString &callerName, const QString &marker);
} // namespace script_rewriting
