/*
 * Bridges the runtime's C callback for a native script function to a TCefv8HandlerOwn: arguments
 * arrive as UTF-8 strings, and the handler's answer goes back as a string made by the runtime's
 * allocator.
 */
#include "layers/browser/v8_handler.h"

#include "layers/browser/runtime_library.h"

namespace
{

// Passed as the callback's self pointer; it holds one reference to the handler until the runtime
// calls release.
struct HandlerBox {
    std::shared_ptr<TCefv8HandlerOwn> handler;
};

int execute(void *self, const char *name, int argc, const char *const *argv, cef79_v8_context *context,
            char **result)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromUtf8(argv[i]);
    QString retval;
    QString exception;
    const bool handled = static_cast<HandlerBox *>(self)->handler->execute(
        QString::fromUtf8(name), arguments, TCefV8Context(context), retval, exception);
    // When the handler declines, no result is written and 0 is returned.
    if (handled)
        *result = currentRuntimeLibrary()->stringAlloc(retval.toUtf8().constData());
    return handled ? 1 : 0;
}

void release(void *self)
{
    delete static_cast<HandlerBox *>(self);
}

} // namespace

bool cef_register_extension(const QString &name, const QString &code,
                            std::shared_ptr<TCefv8HandlerOwn> handler)
{
    RuntimeLibrary *library = currentRuntimeLibrary();
    if (!library || !handler)
        return false;
    // The box is freed by release, not here.
    cef79_v8_handler native{new HandlerBox{std::move(handler)}, &execute, &release};
    return library->registerExtension(name.toUtf8().constData(), code.toUtf8().constData(), native) == 1;
}
