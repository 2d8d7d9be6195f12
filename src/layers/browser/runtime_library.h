/*
 * Holds the resolved entry points of the browser runtime as plain function pointers, built only
 * through load so that any RuntimeLibrary in use has all of them set.
 */
#pragma once

#include "abi/cef79_api.h"

#include <QString>
#include <memory>

namespace os
{
class SharedLibrary;
}

// The functions of a loaded cef79/libcef.dll. Loading resolves every one of them, or fails with
// the cause.
class RuntimeLibrary
{
public:
    // Returns a new object owned by the caller, or null with the cause written to *error when
    // error is not null.
    static RuntimeLibrary *load(const QString &path, QString *error);
    ~RuntimeLibrary();
    RuntimeLibrary(const RuntimeLibrary &) = delete;
    RuntimeLibrary &operator=(const RuntimeLibrary &) = delete;

    // Set by load; in a RuntimeLibrary that load returns, none is null.
    cef79_string_alloc_fn stringAlloc = nullptr;
    cef79_app_create_fn appCreate = nullptr;
    cef79_app_add_switch_fn appAddSwitch = nullptr;
    cef79_app_set_folder_fn appSetFolder = nullptr;
    cef79_app_set_webkit_initialized_fn appSetWebkitInitialized = nullptr;
    cef79_app_start_main_process_fn appStartMainProcess = nullptr;
    cef79_app_destroy_fn appDestroy = nullptr;
    cef79_register_extension_fn registerExtension = nullptr;
    cef79_v8_context_send_process_message_fn sendProcessMessage = nullptr;
    cef79_browser_host_new_fn browserHostNew = nullptr;
    cef79_browser_host_create_browser_fn browserHostCreateBrowser = nullptr;
    cef79_browser_host_load_url_fn browserHostLoadUrl = nullptr;
    cef79_browser_host_reload_fn browserHostReload = nullptr;
    cef79_browser_host_browser_id_fn browserHostBrowserId = nullptr;
    cef79_browser_host_free_fn browserHostFree = nullptr;
    cef79_browser_host_set_page_policy_fn browserHostSetPagePolicy = nullptr;
    cef79_window_parent_prepare_fn windowParentPrepare = nullptr;

private:
    // Private so that only load, which checks every entry point, can make one.
    RuntimeLibrary();
    // Owns the loaded shared library that the function pointers point into.
    std::unique_ptr<os::SharedLibrary> m_library;
};

// The library of the running process's runtime object (null without one).
RuntimeLibrary *currentRuntimeLibrary();
