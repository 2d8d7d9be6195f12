#pragma once

#include "abi/cef79_api.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <QWidget>
#include <deque>
#include <map>
#include <string>
#include <vector>

class QCloseEvent;
class QWebEnginePage;

namespace cef79
{
class BrowserPage;
class PageDialog;

// One browser of a host: its view's container and its page.
struct Browser {
    int id = 0;
    QPointer<QWidget> container;
    QPointer<BrowserPage> page;
};

// A process message on its way from a page to the host's handler.
struct PendingMessage {
    int browserId;
    std::string mainFrameUrl;
    std::string name;
    std::vector<std::string> arguments;
};

// What the host's pages may reach, as the shell handed it (cef79_page_policy).
struct PagePolicy {
    QStringList trustedOrigins;
    qint64 maxCallChars = 0;
};
} // namespace cef79

// The script side of a native call: the page it came from.
struct cef79_v8_context {
    cef79_browser_host *host;
    int browserId;
    QPointer<QWebEnginePage> page;
};

// The browsers of one window (the main browser and the windows its pages open) and the events
// they report to the shell.
struct cef79_browser_host : public QObject {
    cef79_browser_events events{};
    int mainId = 0;
    bool closing = false;
    cef79::PagePolicy policy;
    std::map<int, cef79::Browser> browsers;
    std::deque<cef79::PendingMessage> messages;
    bool delivering = false;
    // The page dialogs waiting for an answer, by browser.
    std::multimap<int, cef79::PageDialog *> dialogs;

    cef79::Browser *browser(int id)
    {
        const auto it = browsers.find(id);
        return it == browsers.end() ? nullptr : &it->second;
    }
    cef79::BrowserPage *newPage();
    QWidget *newContainer(int id, QWidget *parent);
    int addBrowser(QWidget *parent);
    // A window a page opens: its page at once, its view only once it shows a web address.
    int addWindow();
    int addPage();
    void showBrowser(int id, QWidget *parent);
    // The main browser's page gets the shell's script extensions, on pages of trusted origins.
    void installExtensions();
    void requestClose(int id, QCloseEvent *event);
    void finishClose(int id);
    // Answers the browser's open dialogs (every browser's, for id 0) as cancelled.
    void cancelDialogs(int id);
    void reportExternalNavigation(int id, const QUrl &url);
    // A page's renderer ended: its open dialogs are answered (their page is gone), then the shell
    // hears of it.
    void reportRendererEnd(int id, int status, int exitCode);
    void reportLoadEnd(int id, const QUrl &url, int errorDomain, int errorCode);
    void post(cef79::PendingMessage message);
    void deliverMessages();
};
