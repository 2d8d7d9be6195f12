#pragma once

#include "layers/browser/cef_v8_context.h"

#include <QString>
#include <QStringList>
#include <memory>

// The native half of a script extension: execute runs for every call of a native function that
// the extension declares, while the page's script waits for the answer.
class TCefv8HandlerOwn
{
public:
    virtual ~TCefv8HandlerOwn() = default;
    virtual bool execute(const QString &name, const QStringList &arguments, const TCefV8Context &context,
                         QString &retval, QString &exception) = 0;
};

// Registers a script extension (its code may declare "native function name(...);") with its
// handler. Call from the runtime's OnWebKitInitialized hook.
bool cef_register_extension(const QString &name, const QString &code,
                            std::shared_ptr<TCefv8HandlerOwn> handler);
