#include "runtime/cef79/browser_host.h"

#include "runtime/cef79/browser_container.h"
#include "runtime/cef79/browser_page.h"
#include "runtime/cef79/extension_registry.h"
#include "runtime/cef79/page_dialog.h"
#include "runtime/cef79/runtime_app.h"
#include "runtime/cef79/script_rewriting.h"

#include <QCloseEvent>
#include <QVBoxLayout>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>

using cef79::Browser;
using cef79::BrowserContainer;
using cef79::BrowserPage;
using cef79::PendingMessage;

namespace
{
int nextBrowserId = 1;
} // namespace

BrowserPage *cef79_browser_host::newPage()
{
    return new BrowserPage(cef79::globalApp->ensureProfile(), this);
}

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
    const int id = addPage();
    showBrowser(id, parent);
    return id;
}

int cef79_browser_host::addWindow()
{
    const int id = addPage();
    // Qt WebEngine 6.4 crashes when a view shows a new window's first empty document after a
    // script wrote into it (window.open() and document.write, or any change of its content):
    // such a window gets its view when it goes to an address of the web, and until then it runs
    // without one.
    BrowserPage *page = browsers[id].page;
    QObject::connect(page, &QWebEnginePage::urlChanged, this, [this, id](const QUrl &url) {
        const Browser *window = browser(id);
        const QString scheme = url.scheme();
        if (window && !window->container &&
            (scheme == QLatin1String("http") || scheme == QLatin1String("https")))
            showBrowser(id, nullptr);
    });
    return id;
}

int cef79_browser_host::addPage()
{
    const int id = nextBrowserId++;
    Browser browser;
    browser.id = id;
    browser.page = newPage();
    browser.page->setBrowserId(id);
    browsers[id] = browser;
    return id;
}

void cef79_browser_host::showBrowser(int id, QWidget *parent)
{
    Browser &browser = browsers[id];
    browser.container = newContainer(id, parent);
    auto *view = new QWebEngineView(browser.container);
    view->setPage(browser.page);
    browser.container->layout()->addWidget(view);
    browser.container->show();
    // Keys go to the page from the start, as a user expects of the window's only content.
    view->setFocus();
}

void cef79_browser_host::installExtensions()
{
    Browser *main = browser(mainId);
    if (!main || !main->page)
        return;
    QWebEngineScriptCollection &scripts = main->page->scripts();
    scripts.clear();
    for (const cef79::Extension &extension : cef79::extensions()) {
        QWebEngineScript script;
        script.setName(extension.name);
        script.setSourceCode(script_rewriting::guardedByOrigin(
            cef79::extensionScript(extension, policy.maxCallChars), policy.trustedOrigins));
        script.setInjectionPoint(QWebEngineScript::DocumentCreation);
        script.setWorldId(QWebEngineScript::MainWorld);
        // Frames never get the extensions, whatever their origin: only the page itself calls.
        script.setRunsOnSubFrames(false);
        scripts.insert(script);
    }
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
    QMetaObject::invokeMethod(
        this, [this, id] { finishClose(id); }, Qt::QueuedConnection);
}

void cef79_browser_host::finishClose(int id)
{
    Browser *closed = browser(id);
    if (!closed)
        return;
    cancelDialogs(id);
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

void cef79_browser_host::cancelDialogs(int id)
{
    for (const auto &[browserId, dialog] : dialogs) {
        if (id == 0 || browserId == id)
            dialog->cancel();
    }
}

void cef79_browser_host::reportExternalNavigation(int id, const QUrl &url)
{
    if (!closing && events.external_navigation)
        events.external_navigation(events.self, id, url.toString(QUrl::FullyEncoded).toUtf8().constData());
}

void cef79_browser_host::reportRendererEnd(int id, int status, int exitCode)
{
    if (closing)
        return;
    cancelDialogs(id);
    if (events.render_process_terminated)
        events.render_process_terminated(events.self, id, status, exitCode);
}

void cef79_browser_host::reportLoadEnd(int id, const QUrl &url, int errorDomain, int errorCode)
{
    if (!closing && events.load_end)
        events.load_end(events.self, id, url.toString(QUrl::FullyEncoded).toUtf8().constData(), errorDomain,
                        errorCode);
}

void cef79_browser_host::post(PendingMessage message)
{
    messages.push_back(std::move(message));
    QMetaObject::invokeMethod(
        this, [this] { deliverMessages(); }, Qt::QueuedConnection);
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
            events.process_message(events.self, message.browserId, message.mainFrameUrl.c_str(),
                                   message.name.c_str(), static_cast<int>(argv.size()), argv.data());
    }
    delivering = false;
}
