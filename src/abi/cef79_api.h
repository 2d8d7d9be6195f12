#pragma once

// The C interface of the browser runtime library cef79/libcef.dll. The shell loads the library
// at run time and reaches it only through these functions (resolved by name); nothing of the
// library is linked into the shell. Strings are UTF-8; widgets are passed as QWidget pointers,
// which is safe because both sides use the same Qt libraries of the system.

#ifdef __cplusplus
extern "C" {
#endif

#define CEF79_API_VERSION 4

typedef struct cef79_app cef79_app;
typedef struct cef79_browser_host cef79_browser_host;
typedef struct cef79_v8_context cef79_v8_context;

enum cef79_folder {
    CEF79_FRAMEWORK_DIR = 0,
    CEF79_RESOURCES_DIR = 1,
    CEF79_LOCALES_DIR = 2,
    CEF79_CACHE = 3,
    CEF79_USER_DATA = 4
};

enum cef79_key_event_type {
    CEF79_KEYEVENT_RAWKEYDOWN = 0,
    CEF79_KEYEVENT_KEYUP = 2,
    CEF79_KEYEVENT_CHAR = 3
};

enum cef79_close_action { CEF79_CLOSE = 0, CEF79_DELAY = 1 };

// How a page's renderer process ended.
enum cef79_termination_status {
    CEF79_TS_NORMAL_TERMINATION = 0,
    CEF79_TS_ABNORMAL_TERMINATION = 1,
    CEF79_TS_PROCESS_WAS_KILLED = 2,
    CEF79_TS_PROCESS_CRASHED = 3
};

// Where the error of a failed main-frame load comes from; CEF79_LOAD_OK for a load that succeeded.
enum cef79_load_error_domain {
    CEF79_LOAD_OK = 0,
    CEF79_LOAD_ERROR_INTERNAL = 1,
    CEF79_LOAD_ERROR_CONNECTION = 2,
    CEF79_LOAD_ERROR_CERTIFICATE = 3,
    CEF79_LOAD_ERROR_HTTP = 4,
    CEF79_LOAD_ERROR_FTP = 5,
    CEF79_LOAD_ERROR_DNS = 6,
    CEF79_LOAD_ERROR_HTTP_STATUS = 7 // error_code is the response's HTTP status
};

// A native handler of a script extension. execute answers 1 when it handled the call; it may
// set *result to a string allocated with cef79_string_alloc (the runtime frees it).
typedef struct cef79_v8_handler {
    void *self;
    int (*execute)(void *self, const char *name, int argc, const char *const *argv, cef79_v8_context *context,
                   char **result);
    void (*release)(void *self);
} cef79_v8_handler;

// Events of a browser host; every callback runs on the window thread. browser_id identifies
// the host's main browser or one of the windows its pages opened.
typedef struct cef79_browser_events {
    void *self;
    int (*key_event)(void *self, int browser_id, int type, int windows_key_code, int modifiers);
    int (*close_request)(void *self, int browser_id);
    void (*before_close)(void *self, int browser_id);
    void (*process_message)(void *self, int browser_id, const char *main_frame_url, const char *name,
                            int argc, const char *const *argv);
    // A top-level navigation or a new window asked for an http or https address outside the
    // trusted origins; the browser did not go there, the shell may open it elsewhere.
    void (*external_navigation)(void *self, int browser_id, const char *url);
    // The renderer process of a browser's page ended (status: cef79_termination_status); the page
    // stays empty until it is loaded again.
    void (*render_process_terminated)(void *self, int browser_id, int status, int exit_code);
    // A main-frame load of a browser ended: error_domain CEF79_LOAD_OK, or where its error
    // error_code (the network stack's negative code, or the HTTP status) comes from.
    void (*load_end)(void *self, int browser_id, const char *url, int error_domain, int error_code);
} cef79_browser_events;

// What the pages of a host may reach (the shell's origin policy): the trusted origins, as
// "scheme://host[:port]", and the most argument text, in UTF-16 units, that a native call may
// carry (0: no limit).
typedef struct cef79_page_policy {
    const char *const *trusted_origins;
    int trusted_origin_count;
    long long max_call_chars;
} cef79_page_policy;

typedef int (*cef79_api_version_fn)(void);
typedef char *(*cef79_string_alloc_fn)(const char *text);

typedef cef79_app *(*cef79_app_create_fn)(void);
typedef void (*cef79_app_add_switch_fn)(cef79_app *app, const char *name, const char *value);
typedef void (*cef79_app_set_folder_fn)(cef79_app *app, int folder, const char *absolute_path);
typedef void (*cef79_app_set_webkit_initialized_fn)(cef79_app *app, void (*hook)(void *), void *self);
// 1: this is the main process and the runtime is ready. 0: a sub-process whose work is done
// (its exit code in *exit_code), or a failure whose cause is written into error.
typedef int (*cef79_app_start_main_process_fn)(cef79_app *app, int argc, char **argv, int *exit_code,
                                               char *error, int error_size);
typedef void (*cef79_app_destroy_fn)(cef79_app *app);

typedef int (*cef79_register_extension_fn)(const char *name, const char *code, cef79_v8_handler handler);
typedef int (*cef79_v8_context_send_process_message_fn)(cef79_v8_context *context, const char *name, int argc,
                                                        const char *const *argv);

typedef cef79_browser_host *(*cef79_browser_host_new_fn)(cef79_browser_events events);
typedef int (*cef79_browser_host_create_browser_fn)(cef79_browser_host *host, void *parent_widget);
typedef void (*cef79_browser_host_load_url_fn)(cef79_browser_host *host, const char *url);
typedef void (*cef79_browser_host_reload_fn)(cef79_browser_host *host);
typedef int (*cef79_browser_host_browser_id_fn)(cef79_browser_host *host);
typedef void (*cef79_browser_host_free_fn)(cef79_browser_host *host);
// Until the first call a host trusts no origin: its browsers load nothing but about:blank.
typedef void (*cef79_browser_host_set_page_policy_fn)(cef79_browser_host *host,
                                                      const cef79_page_policy *policy);
// Readies the window of parent_widget for a browser created in it later. Called before that window
// is first shown, so that the browser joins it without the window being replaced.
typedef void (*cef79_window_parent_prepare_fn)(void *parent_widget);

#ifdef __cplusplus
}
#endif
