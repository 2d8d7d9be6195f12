// The C interface of the browser runtime (cef79_api.h): the process model (the shell serves as
// its own sub-process executable), the runtime's folders, script extensions and browser hosts.
#include "abi/cef79_api.h"

#include "layers/os/executable_path.h"
#include "runtime/cef79/browser_host.h"
#include "runtime/cef79/browser_page.h"
#include "runtime/cef79/extension_registry.h"
#include "runtime/cef79/runtime_app.h"
#include <library_export.h>

#include <QCoreApplication>
#include <QDir>
#include <QOpenGLWidget>
#include <QWebEngineProfile>
#include <cstdio>
#include <cstring>

namespace QtWebEngineCore
{
// Exported by Qt WebEngine's core library: the entry of its helper processes.
int processMain(int argc, const char **argv);
} // namespace QtWebEngineCore

#define CEF79_EXPORT extern "C" LIBRARY_EXPORT

using cef79::Browser;
using cef79::Extension;
using cef79::extensions;
using cef79::globalApp;
using cef79::PendingMessage;

CEF79_EXPORT int cef79_api_version()
{
    return CEF79_API_VERSION;
}

CEF79_EXPORT char *cef79_string_alloc(const char *text)
{
    return strdup(text ? text : "");
}

CEF79_EXPORT cef79_app *cef79_app_create()
{
    if (globalApp)
        return nullptr;
    globalApp = new cef79_app;
    return globalApp;
}

CEF79_EXPORT void cef79_app_add_switch(cef79_app *app, const char *name, const char *value)
{
    app->switches.emplace_back(name ? name : "", value ? value : "");
}

CEF79_EXPORT void cef79_app_set_folder(cef79_app *app, int folder, const char *absolutePath)
{
    if (folder >= CEF79_FRAMEWORK_DIR && folder <= CEF79_USER_DATA)
        app->folders[folder] = QString::fromUtf8(absolutePath ? absolutePath : "");
}

CEF79_EXPORT void cef79_app_set_webkit_initialized(cef79_app *app, void (*hook)(void *), void *self)
{
    app->webkitInitialized = hook;
    app->webkitInitializedSelf = self;
}

CEF79_EXPORT int cef79_app_start_main_process(cef79_app *app, int argc, char **argv, int *exitCode,
                                              char *error, int errorSize)
{
    if (exitCode)
        *exitCode = 0;
    if (error && errorSize > 0)
        error[0] = '\0';
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--type=", 7) == 0) {
            // A sub-process of the runtime: do its work and report that it is not the main one.
            QCoreApplication subProcess(argc, argv);
            const int code = QtWebEngineCore::processMain(argc, const_cast<const char **>(argv));
            if (exitCode)
                *exitCode = code;
            return 0;
        }
    }
    const QString executable = os::executablePath();
    if (executable.isEmpty()) {
        if (error && errorSize > 0)
            std::snprintf(error, static_cast<std::size_t>(errorSize), "cannot find the program's own file");
        return 0;
    }
    // The runtime starts the shell itself for its helper processes.
    qputenv("QTWEBENGINEPROCESS_PATH", executable.toLocal8Bit());
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    for (const auto &[name, value] : app->switches) {
        if (!flags.isEmpty())
            flags += ' ';
        flags += QByteArray::fromStdString(name);
        if (!value.empty())
            flags += '=' + QByteArray::fromStdString(value);
    }
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
    for (int folder : {CEF79_CACHE, CEF79_USER_DATA}) {
        if (!app->folders[folder].isEmpty())
            QDir().mkpath(app->folders[folder]);
    }
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    return 1;
}

CEF79_EXPORT void cef79_app_destroy(cef79_app *app)
{
    if (!app)
        return;
    if (QCoreApplication::instance())
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    delete app->profile;
    for (Extension &extension : extensions()) {
        if (extension.handler.release)
            extension.handler.release(extension.handler.self);
    }
    extensions().clear();
    if (globalApp == app)
        globalApp = nullptr;
    delete app;
}

CEF79_EXPORT int cef79_register_extension(const char *name, const char *code, cef79_v8_handler handler)
{
    if (!name || !code)
        return 0;
    extensions().push_back({QString::fromUtf8(name), QString::fromUtf8(code), handler});
    return 1;
}

CEF79_EXPORT int cef79_v8_context_send_process_message(cef79_v8_context *context, const char *name, int argc,
                                                       const char *const *argv)
{
    // The main frame is gone once its page is: then the message is dropped.
    if (!context || !context->page || context->host->closing)
        return 0;
    PendingMessage message;
    message.browserId = context->browserId;
    message.mainFrameUrl = context->page->url().toString().toStdString();
    message.name = name ? name : "";
    for (int i = 0; i < argc; ++i)
        message.arguments.emplace_back(argv[i] ? argv[i] : "");
    context->host->post(std::move(message));
    return 1;
}

CEF79_EXPORT cef79_browser_host *cef79_browser_host_new(cef79_browser_events events)
{
    auto *host = new cef79_browser_host;
    host->events = events;
    return host;
}

CEF79_EXPORT int cef79_browser_host_create_browser(cef79_browser_host *host, void *parentWidget)
{
    if (!globalApp || host->closing || host->mainId != 0 || !parentWidget)
        return 0;
    host->mainId = host->addBrowser(static_cast<QWidget *>(parentWidget));
    host->installExtensions();
    return 1;
}

CEF79_EXPORT void cef79_browser_host_load_url(cef79_browser_host *host, const char *url)
{
    Browser *main = host->browser(host->mainId);
    const QString address = QString::fromUtf8(url ? url : "");
    if (!main || !main->page || address.isEmpty())
        return;
    main->page->load(QUrl(address));
}

CEF79_EXPORT void cef79_browser_host_reload(cef79_browser_host *host)
{
    Browser *main = host->browser(host->mainId);
    if (main && main->page)
        main->page->triggerAction(QWebEnginePage::Reload);
}

// A view composes through OpenGL, and a window made for plain drawing is destroyed and made anew
// when the first such view joins it; the new native window is mapped without the old one's state
// (a maximised window comes back at its normal size). A hidden OpenGL widget in the parent from the
// start has the window made for that composition when it is first shown.
CEF79_EXPORT void cef79_window_parent_prepare(void *parentWidget)
{
    auto *parent = static_cast<QWidget *>(parentWidget);
    const QString name = QStringLiteral("cef79CompositionSurface");
    if (!parent || parent->findChild<QOpenGLWidget *>(name, Qt::FindDirectChildrenOnly))
        return;
    auto *surface = new QOpenGLWidget(parent);
    surface->setObjectName(name);
    surface->hide();
}

CEF79_EXPORT int cef79_browser_host_browser_id(cef79_browser_host *host)
{
    return host->mainId;
}

CEF79_EXPORT void cef79_browser_host_set_page_policy(cef79_browser_host *host,
                                                     const cef79_page_policy *policy)
{
    if (!host || !policy)
        return;
    host->policy.trustedOrigins.clear();
    for (int i = 0; i < policy->trusted_origin_count; ++i)
        host->policy.trustedOrigins << QString::fromUtf8(policy->trusted_origins[i]);
    host->policy.maxCallChars = policy->max_call_chars;
    host->installExtensions();
}

CEF79_EXPORT void cef79_browser_host_free(cef79_browser_host *host)
{
    if (!host)
        return;
    host->closing = true;
    host->messages.clear();
    // The shell may end from inside a page's dialog, whose call is still on the stack: the
    // dialogs are answered, and their pages go once the stack has unwound.
    host->cancelDialogs(0);
    for (auto &[id, browser] : host->browsers) {
        if (browser.container) {
            browser.container->hide();
            browser.container->deleteLater();
        }
        if (browser.page)
            browser.page->deleteLater();
    }
    host->browsers.clear();
    host->deleteLater();
}
