#pragma once

#include "abi/cef79_api.h"

#include <QString>
#include <vector>

namespace cef79
{
// A script extension as the shell registered it: its code and the native handler of its
// "native function" declarations.
struct Extension {
    QString name;
    QString code;
    cef79_v8_handler handler;
};

// The extensions registered in this process, in order of registration.
std::vector<Extension> &extensions();

// The prompt text that carries a native call from a page's script to the runtime.
const QString &nativeCallMarker();

// The page's name of the function that carries native calls.
const QString &nativeCallerName();

// The page script of an extension: the native caller (refusing calls of more than maxCallChars
// characters), then its code with each native function declaration rewritten into a call of it.
QString extensionScript(const Extension &extension, qint64 maxCallChars);
} // namespace cef79
