#include "runtime/cef79/browser_page.h"

#include "runtime/cef79/browser_host.h"
#include "runtime/cef79/extension_registry.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdlib>

namespace cef79
{
BrowserPage::BrowserPage(QWebEngineProfile *profile, cef79_browser_host *host)
    : QWebEnginePage(profile), m_host(host)
{
    connect(this, &QWebEnginePage::windowCloseRequested, this,
            [this] { m_host->requestClose(m_id, nullptr); });
    connect(this, &QWebEnginePage::loadFinished, this, [this](bool ok) {
        if (m_host->events.load_end)
            m_host->events.load_end(m_host->events.self, m_id, url().toString().toUtf8().constData(),
                                    ok ? 1 : 0);
    });
}

QWebEnginePage *BrowserPage::createWindow(WebWindowType)
{
    if (m_host->closing)
        return nullptr;
    const int id = m_host->addBrowser(nullptr);
    Browser *popup = m_host->browser(id);
    return popup ? popup->page.data() : nullptr;
}

bool BrowserPage::javaScriptPrompt(const QUrl &securityOrigin, const QString &message,
                                   const QString &defaultValue, QString *result)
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
        const int handled =
            extension.handler.execute(extension.handler.self, function.toUtf8().constData(),
                                      static_cast<int>(argv.size()), argv.data(), &context, &answer);
        if (answer) {
            *result = QString::fromUtf8(answer);
            std::free(answer);
        }
        return handled != 0;
    }
    return false;
}
} // namespace cef79
