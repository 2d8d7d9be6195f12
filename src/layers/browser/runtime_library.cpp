/*
 * Loads the browser runtime's shared library, checks that it reports the expected interface
 * version, and fills a RuntimeLibrary with each entry point the component calls. A failure returns
 * null with the cause; success hands the caller a library whose function pointers are all set and
 * whose shared library is kept.
 */
#include "layers/browser/runtime_library.h"

#include "layers/os/shared_library.h"

namespace
{

// Looks one symbol up into a typed function pointer. The error text records only the first missing
// name, so a chain of calls reports the earliest gap rather than the last.
template <typename Function>
bool resolve(const os::SharedLibrary &handle, const char *name, Function &function, QString *error)
{
    function = reinterpret_cast<Function>(handle.symbol(name));
    if (!function && error && error->isEmpty())
        *error =
            QStringLiteral("The browser runtime lacks the entry point %1").arg(QString::fromLatin1(name));
    return function != nullptr;
}

} // namespace

RuntimeLibrary *RuntimeLibrary::load(const QString &path, QString *error)
{
    auto shared = std::make_unique<os::SharedLibrary>(path);
    if (!shared->isLoaded()) {
        if (error)
            *error = QStringLiteral("The browser runtime could not be loaded: %1").arg(shared->errorText());
        return nullptr;
    }
    // Taken before shared is moved into the library, so the lookups below use the handle while
    // this function still owns it.
    const os::SharedLibrary &handle = *shared;
    auto *library = new RuntimeLibrary;
    QString cause;
    cef79_api_version_fn version = nullptr;
    bool ok = resolve(handle, "cef79_api_version", version, &cause);
    // The version check runs only when the version entry point exists; a mismatch sets cause,
    // which stops the chain below before any other lookup.
    if (ok && version() != CEF79_API_VERSION)
        cause = QStringLiteral("The browser runtime is of another version (%1, expected %2)")
                    .arg(version())
                    .arg(CEF79_API_VERSION);
    // The && chain stops at the first failed lookup, leaving the later pointers null; the library
    // is then discarded below.
    ok = cause.isEmpty() && resolve(handle, "cef79_string_alloc", library->stringAlloc, &cause) &&
         resolve(handle, "cef79_app_create", library->appCreate, &cause) &&
         resolve(handle, "cef79_app_add_switch", library->appAddSwitch, &cause) &&
         resolve(handle, "cef79_app_set_folder", library->appSetFolder, &cause) &&
         resolve(handle, "cef79_app_set_webkit_initialized", library->appSetWebkitInitialized, &cause) &&
         resolve(handle, "cef79_app_start_main_process", library->appStartMainProcess, &cause) &&
         resolve(handle, "cef79_app_destroy", library->appDestroy, &cause) &&
         resolve(handle, "cef79_register_extension", library->registerExtension, &cause) &&
         resolve(handle, "cef79_v8_context_send_process_message", library->sendProcessMessage, &cause) &&
         resolve(handle, "cef79_browser_host_new", library->browserHostNew, &cause) &&
         resolve(handle, "cef79_browser_host_create_browser", library->browserHostCreateBrowser, &cause) &&
         resolve(handle, "cef79_browser_host_load_url", library->browserHostLoadUrl, &cause) &&
         resolve(handle, "cef79_browser_host_reload", library->browserHostReload, &cause) &&
         resolve(handle, "cef79_browser_host_browser_id", library->browserHostBrowserId, &cause) &&
         resolve(handle, "cef79_browser_host_free", library->browserHostFree, &cause) &&
         resolve(handle, "cef79_browser_host_set_page_policy", library->browserHostSetPagePolicy, &cause) &&
         resolve(handle, "cef79_window_parent_prepare", library->windowParentPrepare, &cause);
    if (!ok) {
        if (error)
            *error = cause;
        // The library never received shared, so deleting it here leaves shared to be released as
        // this function returns.
        delete library;
        return nullptr;
    }
    // Qt WebEngine cannot be unloaded and loaded again in one process: the runtime stays mapped.
    shared->keepLoaded();
    // Returned as a raw pointer that the caller owns.
    library->m_library = std::move(shared);
    return library;
}

RuntimeLibrary::RuntimeLibrary() = default;
RuntimeLibrary::~RuntimeLibrary() = default;
