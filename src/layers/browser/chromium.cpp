/*
 * Connects a TChromium object to a browser host of the runtime library. The constructor fills a
 * table of static callbacks that take this object as their context and creates the host. Each
 * callback turns the runtime's plain C values into the shell's types and calls the matching
 * handler only if one is set. The other methods pass through to the host and do nothing when no
 * host was made, as when no runtime library is loaded. closeAll frees the host and clears it, so a
 * second call, such as the destructor's, does nothing.
 */
#include "layers/browser/chromium.h"

#include "layers/browser/runtime_library.h"

#include <vector>

namespace
{

TChromium *self(void *pointer)
{
    return static_cast<TChromium *>(pointer);
}

// Each of the argc arguments is read as UTF-8.
QStringList toList(int argc, const char *const *argv)
{
    QStringList list;
    for (int i = 0; i < argc; ++i)
        list << QString::fromUtf8(argv[i]);
    return list;
}

} // namespace

struct ChromiumEvents {
    static int key(void *pointer, int browserId, int type, int code, int modifiers)
    {
        // Without a handler the key counts as unhandled (0), and the runtime goes on with it.
        bool handled = false;
        if (self(pointer)->OnKeyEvent) {
            // Any type other than raw key-down or key-up is taken as a character event.
            const auto kind = type == CEF79_KEYEVENT_RAWKEYDOWN ? TCefKeyEventType::KEYEVENT_RAWKEYDOWN
                              : type == CEF79_KEYEVENT_KEYUP    ? TCefKeyEventType::KEYEVENT_KEYUP
                                                                : TCefKeyEventType::KEYEVENT_CHAR;
            self(pointer)->OnKeyEvent(browserId, TCefKeyEvent{kind, code, modifiers}, handled);
        }
        return handled ? 1 : 0;
    }
    static int close(void *pointer, int browserId)
    {
        // The browser closes unless a handler sets cbaDelay.
        TCefCloseBrowserAction action = TCefCloseBrowserAction::cbaClose;
        if (self(pointer)->OnClose)
            self(pointer)->OnClose(browserId, action);
        return action == TCefCloseBrowserAction::cbaDelay ? CEF79_DELAY : CEF79_CLOSE;
    }
    static void beforeClose(void *pointer, int browserId)
    {
        if (self(pointer)->OnBeforeClose)
            self(pointer)->OnBeforeClose(browserId);
    }
    static void message(void *pointer, int browserId, const char *url, const char *name, int argc,
                        const char *const *argv)
    {
        // The name, url and arguments are copied into Qt strings, so the handler may keep them
        // after the callback returns.
        bool result = false;
        if (self(pointer)->OnProcessMessageReceived)
            self(pointer)->OnProcessMessageReceived(
                browserId, QString::fromUtf8(url),
                TCefProcessMessage{QString::fromUtf8(name), toList(argc, argv)}, result);
    }
    static void externalNavigation(void *pointer, int browserId, const char *url)
    {
        if (self(pointer)->OnExternalNavigation)
            self(pointer)->OnExternalNavigation(browserId, QString::fromUtf8(url));
    }
    static void rendererEnded(void *pointer, int browserId, int status, int exitCode)
    {
        if (!self(pointer)->OnRenderProcessTerminated)
            return;
        // Any status value not listed counts as abnormal termination.
        const auto kind =
            status == CEF79_TS_NORMAL_TERMINATION   ? TCefTerminationStatus::TS_NORMAL_TERMINATION
            : status == CEF79_TS_PROCESS_WAS_KILLED ? TCefTerminationStatus::TS_PROCESS_WAS_KILLED
            : status == CEF79_TS_PROCESS_CRASHED    ? TCefTerminationStatus::TS_PROCESS_CRASHED
                                                    : TCefTerminationStatus::TS_ABNORMAL_TERMINATION;
        self(pointer)->OnRenderProcessTerminated(browserId, kind, exitCode);
    }
    static void loadEnd(void *pointer, int browserId, const char *url, int domain, int code)
    {
        if (!self(pointer)->OnLoadEnd)
            return;
        std::optional<TCefLoadError> error;
        // The domain CEF79_LOAD_OK means success and reaches the handler as an empty optional; any
        // other domain comes with its code.
        if (domain != CEF79_LOAD_OK)
            error = TCefLoadError{loadErrorDomain(domain), code};
        self(pointer)->OnLoadEnd(browserId, QString::fromUtf8(url), error);
    }
    static TCefLoadErrorDomain loadErrorDomain(int domain)
    {
        switch (domain) {
        case CEF79_LOAD_ERROR_CONNECTION:
            return TCefLoadErrorDomain::Connection;
        case CEF79_LOAD_ERROR_CERTIFICATE:
            return TCefLoadErrorDomain::Certificate;
        case CEF79_LOAD_ERROR_HTTP:
            return TCefLoadErrorDomain::Http;
        case CEF79_LOAD_ERROR_FTP:
            return TCefLoadErrorDomain::Ftp;
        case CEF79_LOAD_ERROR_DNS:
            return TCefLoadErrorDomain::Dns;
        case CEF79_LOAD_ERROR_HTTP_STATUS:
            return TCefLoadErrorDomain::HttpStatus;
        default:
            // Domains not listed fall to Internal.
            return TCefLoadErrorDomain::Internal;
        }
    }
};

TChromium::TChromium(QObject *parent) : QObject(parent)
{
    RuntimeLibrary *library = currentRuntimeLibrary();
    if (!library)
        return;
    // Value-initialized, so every callback field not set below stays null.
    cef79_browser_events events{};
    events.self = this;
    events.key_event = &ChromiumEvents::key;
    events.close_request = &ChromiumEvents::close;
    events.before_close = &ChromiumEvents::beforeClose;
    events.process_message = &ChromiumEvents::message;
    events.external_navigation = &ChromiumEvents::externalNavigation;
    events.render_process_terminated = &ChromiumEvents::rendererEnded;
    events.load_end = &ChromiumEvents::loadEnd;
    // A null host makes every method below do nothing.
    m_host = library->browserHostNew(events);
}

TChromium::~TChromium()
{
    closeAll();
}

bool TChromium::CreateBrowser(QWidget *parent)
{
    RuntimeLibrary *library = currentRuntimeLibrary();
    // The runtime answers 1 for a created browser.
    return m_host && library && library->browserHostCreateBrowser(m_host, parent) == 1;
}

void TChromium::prepareParent(QWidget *parent)
{
    if (m_host)
        currentRuntimeLibrary()->windowParentPrepare(parent);
}

void TChromium::setPagePolicy(const QStringList &trustedOrigins, qint64 maxCallChars)
{
    if (!m_host)
        return;
    std::vector<QByteArray> origins;
    for (const QString &origin : trustedOrigins)
        origins.push_back(origin.toUtf8());
    std::vector<const char *> texts;
    for (const QByteArray &origin : origins)
        texts.push_back(origin.constData());
    const cef79_page_policy policy{texts.data(), static_cast<int>(texts.size()), maxCallChars};
    // The pointers in texts point into origins, which lives until this call returns.
    currentRuntimeLibrary()->browserHostSetPagePolicy(m_host, &policy);
}

void TChromium::LoadURL(const QString &url)
{
    if (m_host)
        currentRuntimeLibrary()->browserHostLoadUrl(m_host, url.toUtf8().constData());
}

void TChromium::Reload()
{
    if (m_host)
        currentRuntimeLibrary()->browserHostReload(m_host);
}

int TChromium::browserId() const
{
    // 0 stands for no browser when there is no host.
    return m_host ? currentRuntimeLibrary()->browserHostBrowserId(m_host) : 0;
}

void TChromium::closeAll()
{
    if (!m_host)
        return;
    // The host is freed only while a library is loaded, but m_host is cleared either way.
    if (RuntimeLibrary *library = currentRuntimeLibrary())
        library->browserHostFree(m_host);
    m_host = nullptr;
}
