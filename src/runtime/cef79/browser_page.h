#pragma once

#include "runtime/cef79/page_dialog.h"

#include <QWebEnginePage>

class QWebEngineNewWindowRequest;
struct cef79_browser_host;

namespace cef79
{
// A browser's page: goes only where the host's page policy lets it (other web addresses are
// reported for the system's browser), opens the windows its scripts ask for as browsers of the
// same host, answers the native calls of script extensions from the main browser's page alone,
// shows its dialogs without blocking the shell, denies every permission at once, and reports its
// close requests to the host.
class BrowserPage : public QWebEnginePage
{
public:
    BrowserPage(QWebEngineProfile *profile, cef79_browser_host *host);
    void setBrowserId(int id) { m_id = id; }

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override;
    void javaScriptAlert(const QUrl &securityOrigin, const QString &message) override;
    bool javaScriptConfirm(const QUrl &securityOrigin, const QString &message) override;
    bool javaScriptPrompt(const QUrl &securityOrigin, const QString &message, const QString &defaultValue,
                          QString *result) override;

private:
    void openWindow(QWebEngineNewWindowRequest &request);
    bool runDialog(PageDialog::Kind kind, const QString &message, const QString &defaultValue,
                   QString *result);
    bool answerNativeCall(const QUrl &securityOrigin, const QString &call, QString *result);

    cef79_browser_host *m_host;
    int m_id = 0;
};
} // namespace cef79
