// The browser runtime on Qt WebEngine: the process model (the shell serves as its own
// sub-process executable), the runtime's folders, one persistent profile, script extensions
// with native functions, and browser hosts with their events.
#include "runtime/cef79/cef79_api.h"
#include "runtime/cef79/key_codes.h"

#include "layers/os/executable_path.h"
#include <library_export.h>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QOpenGLWidget>
#include <QPointer>
#include <QRegularExpression>
#include <QUuid>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <QWidget>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

namespace QtWebEngineCore {
// Exported by Qt WebEngine's core library: the entry of its helper processes.
int processMain(int argc, const char **argv);
} // namespace QtWebEngineCore

#define CEF79_EXPORT extern "C" LIBRARY_EXPORT

namespace {

struct Extension {
    QString name;
    QString code;
    cef79_v8_handler handler;
};

std::vector<Extension> &extensions()
{
    static std::vector<Extension> registered;
    return registered;
}

// The prompt text that carries a native call from a page's script to the runtime. Random per
// run, so that no ordinary prompt of a page is ever taken for one.
const QString &nativeCallMarker()
{
    static const QString marker = QStringLiteral("cef79-native-call:") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    return marker;
}

const QString &nativeCallerName()
{
    static const QString name =
        QStringLiteral("__cef79_native_") + QUuid::createUuid().toString(QUuid::Id128).left(12);
    return name;
}

QString quoted(const QString &text)
{
    return QString::fromUtf8(QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
}

// The page script of an extension: its code at global scope, each "native function f(...);"
// declaration replaced by a function that hands its arguments to the runtime. The caller is
// captured before any script of the page runs, so a page that replaces window.prompt or JSON
// later does not break the bridge.
QString extensionScript(const Extension &extension)
{
    QString code = extension.code;
    static const QRegularExpression native(
        QStringLiteral(R"(native\s+function\s+([A-Za-z_$][A-Za-z0-9_$]*)\s*\(([^)]*)\)\s*;)"));
    code.replace(native, QStringLiteral("function \\1(\\2) { return window.%1(%2, '\\1', arguments); }")
                             .arg(nativeCallerName(), quoted(extension.name)));
    const QString caller = QStringLiteral(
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
                               .arg(nativeCallerName(), quoted(nativeCallMarker()));
    return caller + code;
}

} // namespace

struct cef79_app {
    std::vector<std::pair<std::string, std::string>> switches;
    QString folders[5];
    void (*webkitInitialized)(void *) = nullptr;
    void *webkitInitializedSelf = nullptr;
    QWebEngineProfile *profile = nullptr;

    QWebEngineProfile *ensureProfile();
};

namespace {
cef79_app *globalApp = nullptr;
} // namespace

QWebEngineProfile *cef79_app::ensureProfile()
{
    if (profile)
        return profile;
    // A named profile keeps cookies and local storage on disk between runs.
    profile = new QWebEngineProfile(QStringLiteral("pavlune"));
    if (!folders[CEF79_USER_DATA].isEmpty())
        profile->setPersistentStoragePath(folders[CEF79_USER_DATA]);
    if (!folders[CEF79_CACHE].isEmpty())
        profile->setCachePath(folders[CEF79_CACHE]);
    profile->setPersistentCookiesPolicy(QWebEngineProfile::AllowPersistentCookies);
    profile->setHttpCacheType(QWebEngineProfile::DiskHttpCache);
    // Pages may open windows of their own and close them again, as in a desktop browser.
    profile->settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, true);

    // The script engine is ready from here on: extensions registered now reach every page.
    if (webkitInitialized)
        webkitInitialized(webkitInitializedSelf);
    for (const Extension &extension : extensions()) {
        QWebEngineScript script;
        script.setName(extension.name);
        script.setSourceCode(extensionScript(extension));
        script.setInjectionPoint(QWebEngineScript::DocumentCreation);
        script.setWorldId(QWebEngineScript::MainWorld);
        script.setRunsOnSubFrames(true);
        profile->scripts()->insert(script);
    }
    return profile;
}

struct cef79_v8_context {
    cef79_browser_host *host;
    int browserId;
    QPointer<QWebEnginePage> page;
};

namespace {

class BrowserPage;

struct Browser {
    int id = 0;
    QPointer<QWidget> container;
    QPointer<BrowserPage> page;
};

} // namespace

struct PendingMessage {
    int browserId;
    std::string mainFrameUrl;
    std::string name;
    std::vector<std::string> arguments;
};

struct cef79_browser_host : public QObject {
    cef79_browser_events events{};
    int mainId = 0;
    bool closing = false;
    std::map<int, Browser> browsers;
    std::deque<PendingMessage> messages;
    bool delivering = false;

    Browser *browser(int id)
    {
        const auto it = browsers.find(id);
        return it == browsers.end() ? nullptr : &it->second;
    }
    BrowserPage *newPage();
    QWidget *newContainer(int id, QWidget *parent);
    int addBrowser(QWidget *parent);
    void requestClose(int id, QCloseEvent *event);
    void finishClose(int id);
    void post(PendingMessage message);
    void deliverMessages();
};

namespace {

int nextBrowserId = 1;

class BrowserPage : public QWebEnginePage
{
public:
    BrowserPage(QWebEngineProfile *profile, cef79_browser_host *host) : QWebEnginePage(profile), m_host(host)
    {
        connect(this, &QWebEnginePage::windowCloseRequested, this, [this] { m_host->requestClose(m_id, nullptr); });
        connect(this, &QWebEnginePage::loadFinished, this, [this](bool ok) {
            if (m_host->events.load_end)
                m_host->events.load_end(m_host->events.self, m_id, url().toString().toUtf8().constData(), ok ? 1 : 0);
        });
    }
    void setBrowserId(int id) { m_id = id; }

protected:
    QWebEnginePage *createWindow(WebWindowType) override
    {
        if (m_host->closing)
            return nullptr;
        const int id = m_host->addBrowser(nullptr);
        Browser *popup = m_host->browser(id);
        return popup ? popup->page.data() : nullptr;
    }

    bool javaScriptPrompt(const QUrl &securityOrigin, const QString &message, const QString &defaultValue,
                          QString *result) override
    {
        if (message != nativeCallMarker())
            return QWebEnginePage::javaScriptPrompt(securityOrigin, message, defaultValue, result);
        const QJsonObject call = QJsonDocument::fromJson(defaultValue.toUtf8()).object();
        const QString extensionName = call.value(QStringLiteral("e")).toString();
        const QString function = call.value(QStringLiteral("f")).toString();
        std::vector<QByteArray> arguments;
        for (const QJsonValue &argument : call.value(QStringLiteral("a")).toArray())
            arguments.push_back(argument.toString().toUtf8());
        std::vector<const char *> argv;
        for (const QByteArray &argument : arguments)
            argv.push_back(argument.constData());
        for (const Extension &extension : extensions()) {
            if (extension.name != extensionName || !extension.handler.execute)
                continue;
            cef79_v8_context context{m_host, m_id, this};
            char *answer = nullptr;
            const int handled = extension.handler.execute(extension.handler.self, function.toUtf8().constData(),
                                                          static_cast<int>(argv.size()), argv.data(), &context,
                                                          &answer);
            if (answer) {
                *result = QString::fromUtf8(answer);
                std::free(answer);
            }
            return handled != 0;
        }
        return false;
    }

private:
    cef79_browser_host *m_host;
    int m_id = 0;
};

// Holds one browser's view. Key events reach it when the page did not consume them (Qt WebEngine
// hands unhandled keys to the view's parent), which is exactly what the key event reports.
class BrowserContainer : public QWidget
{
public:
    BrowserContainer(cef79_browser_host *host, int id, QWidget *parent) : QWidget(parent), m_host(host), m_id(id)
    {
        if (parent)
            parent->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == parentWidget() && event->type() == QEvent::Resize)
            setGeometry(parentWidget()->rect());
        return QWidget::eventFilter(watched, event);
    }
    void keyPressEvent(QKeyEvent *event) override { report(event, CEF79_KEYEVENT_RAWKEYDOWN); }
    void keyReleaseEvent(QKeyEvent *event) override { report(event, CEF79_KEYEVENT_KEYUP); }
    void closeEvent(QCloseEvent *event) override { m_host->requestClose(m_id, event); }

private:
    void report(QKeyEvent *event, int type)
    {
        const int handled = m_host->events.key_event
                                ? m_host->events.key_event(m_host->events.self, m_id, type,
                                                           cef79::windowsKeyCode(event->key()),
                                                           cef79::eventFlags(event->modifiers()))
                                : 0;
        event->setAccepted(handled != 0);
    }

    cef79_browser_host *m_host;
    int m_id;
};

} // namespace

BrowserPage *cef79_browser_host::newPage() { return new BrowserPage(globalApp->ensureProfile(), this); }

QWidget *cef79_browser_host::newContainer(int id, QWidget *parent)
{
    auto *container = new BrowserContainer(this, id, parent);
    auto *layout = new QVBoxLayout(container);
    layout->setContentsMargins(0, 0, 0, 0);
    if (parent)
        container->setGeometry(parent->rect());
    else
        container->resize(1024, 700);
    return container;
}

int cef79_browser_host::addBrowser(QWidget *parent)
{
    const int id = nextBrowserId++;
    Browser browser;
    browser.id = id;
    browser.container = newContainer(id, parent);
    browser.page = newPage();
    browser.page->setBrowserId(id);
    auto *view = new QWebEngineView(browser.container);
    view->setPage(browser.page);
    browser.container->layout()->addWidget(view);
    browsers[id] = browser;
    browser.container->show();
    // Keys go to the page from the start, as a user expects of the window's only content.
    view->setFocus();
    return id;
}

void cef79_browser_host::requestClose(int id, QCloseEvent *event)
{
    const int action = events.close_request ? events.close_request(events.self, id) : CEF79_CLOSE;
    if (action == CEF79_DELAY) {
        if (event)
            event->ignore();
        return;
    }
    if (event)
        event->accept();
    QMetaObject::invokeMethod(this, [this, id] { finishClose(id); }, Qt::QueuedConnection);
}

void cef79_browser_host::finishClose(int id)
{
    Browser *closed = browser(id);
    if (!closed)
        return;
    if (events.before_close)
        events.before_close(events.self, id);
    // The view goes before its page, and the page before the profile (at runtime shutdown).
    if (closed->container) {
        closed->container->hide();
        closed->container->deleteLater();
    }
    if (closed->page)
        closed->page->deleteLater();
    browsers.erase(id);
    if (id == mainId)
        mainId = 0;
}

void cef79_browser_host::post(PendingMessage message)
{
    messages.push_back(std::move(message));
    QMetaObject::invokeMethod(this, [this] { deliverMessages(); }, Qt::QueuedConnection);
}

// One message at a time, in order: a handler that waits in a nested event loop (a message box)
// does not let the next message overtake it.
void cef79_browser_host::deliverMessages()
{
    if (delivering)
        return;
    delivering = true;
    while (!messages.empty() && !closing) {
        PendingMessage message = std::move(messages.front());
        messages.pop_front();
        std::vector<const char *> argv;
        for (const std::string &argument : message.arguments)
            argv.push_back(argument.c_str());
        if (events.process_message)
            events.process_message(events.self, message.browserId, message.mainFrameUrl.c_str(), message.name.c_str(),
                                   static_cast<int>(argv.size()), argv.data());
    }
    delivering = false;
}

CEF79_EXPORT int cef79_api_version() { return CEF79_API_VERSION; }

CEF79_EXPORT char *cef79_string_alloc(const char *text) { return strdup(text ? text : ""); }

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

CEF79_EXPORT int cef79_app_start_main_process(cef79_app *app, int argc, char **argv, int *exitCode, char *error,
                                              int errorSize)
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

CEF79_EXPORT int cef79_browser_host_browser_id(cef79_browser_host *host) { return host->mainId; }

CEF79_EXPORT void cef79_browser_host_free(cef79_browser_host *host)
{
    if (!host)
        return;
    host->closing = true;
    host->messages.clear();
    for (auto &[id, browser] : host->browsers) {
        delete browser.container;
        delete browser.page;
    }
    host->browsers.clear();
    host->deleteLater();
}
