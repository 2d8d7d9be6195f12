#include "runtime/cef79/extension_registry.h"

#include "runtime/cef79/script_rewriting.h"

#include <QUuid>

namespace cef79
{
std::vector<Extension> &extensions()
{
    static std::vector<Extension> registered;
    return registered;
}

// Random per run, so that no ordinary prompt of a page is ever taken for one.
const QString &nativeCallMarker()
{
    static const QString marker =
        QStringLiteral("cef79-native-call:") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    return marker;
}

const QString &nativeCallerName()
{
    static const QString name =
        QStringLiteral("__cef79_native_") + QUuid::createUuid().toString(QUuid::Id128).left(12);
    return name;
}

QString extensionScript(const Extension &extension, qint64 maxCallChars)
{
    return script_rewriting::nativeCallerScript(nativeCallerName(), nativeCallMarker(), maxCallChars) +
           script_rewriting::rewriteNativeFunctions(extension.code, extension.name, nativeCallerName());
}
} // namespace cef79
