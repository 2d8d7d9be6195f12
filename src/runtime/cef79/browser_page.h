#pragma once

#include <QWebEnginePage>

struct cef79_browser_host;

namespace cef79
{
// A browser's page: reports its load ends and close requests to the host, opens the windows its
// scripts ask for as browsers of the same host, and answers the native calls of script extensions.
class BrowserPage : public QWebEnginePage
{
public:
    BrowserPage(QWebEngineProfile *profile, cef79_browser_host *host);
    void setBrowserId(int id) { m_id = id; }

protected:
    QWebEnginePage *createWindow(WebWindowType) override;
    bool javaScriptPrompt(const QUrl &securityOrigin, const QString &message, const QString &defaultValue,
                          QString *result) override;

private:
    cef79_browser_host *m_host;
    int m_id = 0;
};
} // namespace cef79
