#include "runtime/cef79/script_rewriting.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

namespace
{
// A script string literal for any text.
QString quoted(const QString &text)
{
    return QString::fromUtf8(QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact))
        .mid(1)
        .chopped(1);
}
} // namespace

namespace script_rewriting
{
QString rewriteNativeFunctions(const QString &code, const QString &extensionName, const QString &callerName)
{
    QString script = code;
    static const QRegularExpression native(
        QStringLiteral(R"(native\s+function\s+([A-Za-z_$][A-Za-z0-9_$]*)\s*\(([^)]*)\)\s*;)"));
    script.replace(native, QStringLiteral("function \\1(\\2) { return window.%1(%2, '\\1', arguments); }")
                               .arg(callerName, quoted(extensionName)));
    return script;
}

QString nativeCallerScript(const QString &callerName, const QString &marker)
{
    return QStringLiteral(
               "if (!Object.prototype.hasOwnProperty.call(window, '%1')) {"
               "  (function() {"
               "    var ask = window.prompt, stringify = JSON.stringify, marker = %2;"
               "    Object.defineProperty(window, '%1', { value: function(extension, name, args) {"
               "      var list = [];"
               "      for (var i = 0; i < args.length; ++i)"
               "        list.push(typeof args[i] === 'string' ? args[i] : '');"
               "      return ask.call(window, marker, stringify({e: extension, f: name, a: list}));"
               "    }});"
               "  })();"
               "}\n")
        .arg(callerName, quoted(marker));
}
} // namespace script_rewriting
