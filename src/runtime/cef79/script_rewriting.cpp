/*
 * Turns an extension's code into page script and reads back what that script sends.
 * rewriteNativeFunctions makes each native declaration call window.<callerName>, and
 * nativeCallerScript defines that caller, which packs a call into a prompt's default text.
 * readNativeCall parses that text on the runtime's side, header first, so a call's size is known
 * before any argument is copied. guardedByOrigin wraps any script so it runs only on listed
 * origins. The header keys e, f and n, and the layout (one JSON line, a line break, then the
 * arguments' texts back to back), are shared by the caller script and readNativeCall and must
 * change together.
 */
#include "runtime/cef79/script_rewriting.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace
{
// A script string literal for any text.
QString quoted(const QString &text)
{
    // Encoding a one-element JSON array gives ["..."] with quotes, backslashes and control
    // characters escaped; dropping the first and last character leaves a quoted string that is
    // also a script literal, e.g. a"b gives ["a\"b"], then "a\"b".
    return QString::fromUtf8(QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact))
        .mid(1)
        .chopped(1);
}

// A header names an extension, a function and a few lengths: far below this.
constexpr qsizetype maxHeaderChars = 4096;
} // namespace

namespace script_rewriting
{
QString rewriteNativeFunctions(const QString &code, const QString &extensionName, const QString &callerName)
{
    QString script = code;
    // Static, so the pattern compiles once; it captures the function name and the raw parameter
    // list, which may not hold a closing parenthesis.
    static const QRegularExpression native(
        QStringLiteral(R"(native\s+function\s+([A-Za-z_$][A-Za-z0-9_$]*)\s*\(([^)]*)\)\s*;)"));
    // arg fills %1 and %2 and leaves the capture references \1 and \2 for replace, e.g. "native
    // function f(a, b);" with caller c and extension x becomes "function f(a, b) { return
    // window.c("x", 'f', arguments); }".
    script.replace(native, QStringLiteral("function \\1(\\2) { return window.%1(%2, '\\1', arguments); }")
                               .arg(callerName, quoted(extensionName)));
    return script;
}

QString nativeCallerScript(const QString &callerName, const QString &marker, qint64 maxCallChars)
{
    // The caller is defined only when window has no own property of that name, so a second run on
    // a page keeps the first one; non-strings get length 0, so their text is left out and
    // readNativeCall sees them as empty.
    return QStringLiteral(
               "if (!Object.prototype.hasOwnProperty.call(window, '%1')) {"
               "  (function() {"
               "    var ask = window.prompt.bind(window), stringify = JSON.stringify, marker = %2, most = %3;"
               "    Object.defineProperty(window, '%1', { value: function(extension, name, args) {"
               "      var lengths = [], total = 0;"
               "      for (var i = 0; i < args.length; ++i) {"
               "        lengths[i] = typeof args[i] === 'string' ? args[i].length : 0;"
               "        total += lengths[i];"
               "      }"
               "      if (most > 0 && total > most)"
               "        return null;"
               "      var text = '';"
               "      for (var j = 0; j < args.length; ++j)"
               "        text += lengths[j] > 0 ? args[j] : '';"
               "      return ask(marker, stringify({e: extension, f: name, n: lengths}) + '\\n' + text);"
               "    }});"
               "  })();"
               "}\n")
        .arg(callerName, quoted(marker), QString::number(maxCallChars));
}

std::optional<NativeCall> readNativeCall(const QString &text)
{
    // The header must end within maxHeaderChars; a text with no line break or a longer first line
    // is refused before any JSON is parsed.
    const qsizetype newline = text.indexOf(QLatin1Char('\n'));
    if (newline < 0 || newline > maxHeaderChars)
        return std::nullopt;
    // A first line that is not JSON gives an empty object, which the key checks below refuse.
    const QJsonDocument header = QJsonDocument::fromJson(QStringView(text).left(newline).toUtf8());
    const QJsonObject object = header.object();
    if (!object.value(QStringLiteral("e")).isString() || !object.value(QStringLiteral("f")).isString() ||
        !object.value(QStringLiteral("n")).isArray())
        return std::nullopt;
    NativeCall call;
    call.extension = object.value(QStringLiteral("e")).toString();
    call.function = object.value(QStringLiteral("f")).toString();
    call.argumentsStart = newline + 1;
    // available counts the characters after the line break, which the lengths must account for
    // exactly.
    const qint64 available = text.size() - call.argumentsStart;
    for (const QJsonValue &length : object.value(QStringLiteral("n")).toArray()) {
        const double value = length.toDouble(-1);
        if (value < 0 || value != static_cast<double>(static_cast<qint64>(value)) ||
            value > static_cast<double>(available - call.argumentChars))
            return std::nullopt;
        call.argumentLengths << static_cast<qsizetype>(value);
        call.argumentChars += static_cast<qint64>(value);
    }
    // Lengths that fall short of the text are refused too.
    if (call.argumentChars != available)
        return std::nullopt;
    return call;
}

// The origins go in as a JSON array literal, so each origin's text is quoted.
QString guardedByOrigin(const QString &script, const QStringList &origins)
{
    // A block, not a function: the script's top-level declarations stay global.
    return QStringLiteral("if (%1.indexOf(location.origin) >= 0) {\n%2}\n")
        .arg(QString::fromUtf8(
                 QJsonDocument(QJsonArray::fromStringList(origins)).toJson(QJsonDocument::Compact)),
             script);
}
} // namespace script_rewriting
