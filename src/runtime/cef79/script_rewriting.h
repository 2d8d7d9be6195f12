#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace script_rewriting
{
// An extension's code with each "native function f(args);" declaration replaced by a function
// that hands its name and arguments to the page's native caller, window.<callerName>.
QString rewriteNativeFunctions(const QString &code, const QString &extensionName, const QString &callerName);

// The script that defines window.<callerName> once per page: it asks the runtime with a prompt
// whose text is marker and whose default is the call: one header line, JSON {"e", "f", "n"} with
// the extension, the function and each argument's length, then the arguments' texts one after
// another (an argument that is no string passes as empty text). A call whose arguments hold more
// than maxCallChars characters (0: no limit) is refused right there, answered with null: it
// never leaves the page's process. Prompt and JSON are captured before any script of the page
// runs, so a page that replaces them later neither breaks the bridge nor learns the marker.
QString nativeCallerScript(const QString &callerName, const QString &marker, qint64 maxCallChars);

// A native call as the native caller sends it.
struct NativeCall {
    QString extension;
    QString function;
    QList<qsizetype> argumentLengths; // in UTF-16 units
    qsizetype argumentsStart = 0;     // where the first argument's text begins
    qint64 argumentChars = 0;         // all arguments together
};

// Reads a call's header only, so that a call can be judged by its size before any argument is
// copied. Nullopt when the text is not a call as the native caller sends it: no header line, a
// header that is not the caller's JSON, or lengths that do not add up to the text after it.
std::optional<NativeCall> readNativeCall(const QString &text);

// The script made to run only on pages whose origin (location.origin) is one of origins.
QString guardedByOrigin(const QString &script, const QStringList &origins);
} // namespace script_rewriting
