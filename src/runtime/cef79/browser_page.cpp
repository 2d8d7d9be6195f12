#include "runtime/cef79/browser_page.h"

#include "layers/browser/origin_policy.h"
#include "layers/http/system_proxy.h"
#include "runtime/cef79/browser_host.h"
#include "runtime/cef79/extension_registry.h"
#include "runtime/cef79/script_rewriting.h"

#include <QAuthenticator>
#include <QLoggingCategory>
#include <QWebEngineFileSystemAccessRequest>
#include <QWebEngineLoadingInfo>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineQuotaRequest>
#include <QWebEngineRegisterProtocolHandlerRequest>
#include <cstdlib>

using origin_policy::Verdict;

namespace
{
Q_LOGGING_CATEGORY(lcRuntime, "quorvel.runtime")
constexpr int maxProxyAnswers = 3;

// Where a window goes that may not open: Qt WebEngine 6.4 crashes when a requested window is
// left unadopted, so such a window is adopted by a page that has no view, loads nothing and goes
// at once.
class RefusedWindowPage : public QWebEnginePage
{
public:
    using QWebEnginePage::QWebEnginePage;

protected:
    bool acceptNavigationRequest(const QUrl &, NavigationType, bool) override { return false; }
};

int terminationStatus(QWebEnginePage::RenderProcessTerminationStatus status)
{
    switch (status) {
    case QWebEnginePage::NormalTerminationStatus:
        return CEF79_TS_NORMAL_TERMINATION;
    case QWebEnginePage::AbnormalTerminationStatus:
        return CEF79_TS_ABNORMAL_TERMINATION;
    case QWebEnginePage::CrashedTerminationStatus:
        return CEF79_TS_PROCESS_CRASHED;
    case QWebEnginePage::KilledTerminationStatus:
        return CEF79_TS_PROCESS_WAS_KILLED;
    }
    return CEF79_TS_ABNORMAL_TERMINATION;
}

int loadErrorDomain(QWebEngineLoadingInfo::ErrorDomain domain)
{
    switch (domain) {
    case QWebEngineLoadingInfo::NoErrorDomain:
    case QWebEngineLoadingInfo::InternalErrorDomain:
        return CEF79_LOAD_ERROR_INTERNAL;
    case QWebEngineLoadingInfo::ConnectionErrorDomain:
        return CEF79_LOAD_ERROR_CONNECTION;
    case QWebEngineLoadingInfo::CertificateErrorDomain:
        return CEF79_LOAD_ERROR_CERTIFICATE;
    case QWebEngineLoadingInfo::HttpErrorDomain:
        return CEF79_LOAD_ERROR_HTTP;
    case QWebEngineLoadingInfo::FtpErrorDomain:
        return CEF79_LOAD_ERROR_FTP;
    case QWebEngineLoadingInfo::DnsErrorDomain:
        return CEF79_LOAD_ERROR_DNS;
    case QWebEngineLoadingInfo::HttpStatusCodeDomain:
        return CEF79_LOAD_ERROR_HTTP_STATUS;
    }
    return CEF79_LOAD_ERROR_INTERNAL;
}
} // namespace

namespace cef79
{
BrowserPage::BrowserPage(QWebEngineProfile *profile, cef79_browser_host *host)
    : QWebEnginePage(profile), m_host(host)
{
    connect(this, &QWebEnginePage::windowCloseRequested, this,
            [this] { m_host->requestClose(m_id, nullptr); });
    connect(this, &QWebEnginePage::newWindowRequested, this, &BrowserPage::openWindow);
    connect(this, &QWebEnginePage::renderProcessTerminated, this,
            [this](RenderProcessTerminationStatus status, int exitCode) {
                m_host->reportRendererEnd(m_id, terminationStatus(status), exitCode);
            });
    // The browser's own error page, shown after a failed load, is not the page that was asked for.
    connect(this, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo &info) {
        if (info.status() == QWebEngineLoadingInfo::LoadSucceededStatus && !info.isErrorPage())
            m_host->reportLoadEnd(m_id, info.url(), CEF79_LOAD_OK, 0);
        else if (info.status() == QWebEngineLoadingInfo::LoadFailedStatus)
            m_host->reportLoadEnd(m_id, info.url(), loadErrorDomain(info.errorDomain()), info.errorCode());
    });
    // Nothing is granted, and nothing waits for an answer that never comes: every request of a
    // page for a device, the screen, the location, notifications, files, storage or a protocol
    // is denied as it arrives.
    connect(this, &QWebEnginePage::featurePermissionRequested, this,
            [this](const QUrl &origin, Feature feature) {
                setFeaturePermission(origin, feature, PermissionDeniedByUser);
            });
    connect(this, &QWebEnginePage::registerProtocolHandlerRequested, this,
            [](QWebEngineRegisterProtocolHandlerRequest request) { request.reject(); });
    connect(this, &QWebEnginePage::fileSystemAccessRequested, this,
            [](QWebEngineFileSystemAccessRequest request) { request.reject(); });
    connect(this, &QWebEnginePage::quotaRequested, this,
            [](QWebEngineQuotaRequest request) { request.reject(); });
    // The system's proxy address carries its credentials, which stay off the command line; a
    // proxy that asks without any fails the load (null credentials). The browser keeps accepted
    // credentials, so a proxy asking again and again is refusing them.
    connect(this, &QWebEnginePage::proxyAuthenticationRequired, this,
            [answers = 0](const QUrl &, QAuthenticator *authenticator, const QString &proxyHost) mutable {
                const auto credentials = http::system_proxy::credentialsFor(proxyHost, 0);
                if (!credentials || ++answers > maxProxyAnswers) {
                    *authenticator = QAuthenticator();
                    return;
                }
                authenticator->setUser(credentials->first);
                authenticator->setPassword(credentials->second);
            });
}

bool BrowserPage::acceptNavigationRequest(const QUrl &url, NavigationType, bool isMainFrame)
{
    const Verdict verdict = origin_policy::navigationVerdict(url, isMainFrame, m_host->policy.trustedOrigins);
    if (verdict == Verdict::OpenInSystemBrowser)
        m_host->reportExternalNavigation(m_id, url);
    return verdict == Verdict::Load;
}

// A window the page asks for is judged by its address before it exists: one that may not load
// here never becomes a window of the shell.
void BrowserPage::openWindow(QWebEngineNewWindowRequest &request)
{
    const Verdict verdict =
        origin_policy::navigationVerdict(request.requestedUrl(), true, m_host->policy.trustedOrigins);
    if (verdict == Verdict::OpenInSystemBrowser)
        m_host->reportExternalNavigation(m_id, request.requestedUrl());
    if (verdict != Verdict::Load || m_host->closing) {
        auto *refused = new RefusedWindowPage(profile());
        request.openIn(refused);
        refused->deleteLater();
        return;
    }
    const Browser *window = m_host->browser(m_host->addWindow());
    request.openIn(window->page);
}

void BrowserPage::javaScriptAlert(const QUrl &, const QString &message)
{
    runDialog(PageDialog::Kind::Alert, message, QString(), nullptr);
}

bool BrowserPage::javaScriptConfirm(const QUrl &, const QString &message)
{
    return runDialog(PageDialog::Kind::Confirm, message, QString(), nullptr);
}

bool BrowserPage::javaScriptPrompt(const QUrl &securityOrigin, const QString &message,
                                   const QString &defaultValue, QString *result)
{
    if (message == nativeCallMarker())
        return answerNativeCall(securityOrigin, defaultValue, result);
    return runDialog(PageDialog::Kind::Prompt, message, defaultValue, result);
}

bool BrowserPage::runDialog(PageDialog::Kind kind, const QString &message, const QString &defaultValue,
                            QString *result)
{
    const Browser *browser = m_host->browser(m_id);
    if (m_host->closing || !browser || !browser->container)
        return false;
    static const char *const titles[] = {"Javascript Alert - %1", "Javascript Confirm - %1",
                                         "Javascript Prompt - %1"};
    PageDialog dialog(kind, browser->container->window(),
                      QString::fromLatin1(titles[static_cast<int>(kind)]).arg(url().toString()), message,
                      defaultValue);
    const auto waiting = m_host->dialogs.emplace(m_id, &dialog);
    const bool accepted = dialog.exec(result);
    m_host->dialogs.erase(waiting);
    return accepted;
}

// The call is judged by its header before any argument is copied: a call too large for the shell
// costs no more than the prompt text that carries it.
bool BrowserPage::answerNativeCall(const QUrl &securityOrigin, const QString &text, QString *result)
{
    const std::optional<script_rewriting::NativeCall> call = script_rewriting::readNativeCall(text);
    if (call && m_host->policy.maxCallChars > 0 && call->argumentChars > m_host->policy.maxCallChars)
        qCWarning(lcRuntime) << "native call of" << call->argumentChars << "characters refused: the limit is"
                             << m_host->policy.maxCallChars;
    if (!call ||
        !origin_policy::admitsNativeCall(m_id == m_host->mainId, url(), securityOrigin, call->argumentChars,
                                         m_host->policy.maxCallChars, m_host->policy.trustedOrigins))
        return false;
    std::vector<QByteArray> arguments;
    qsizetype start = call->argumentsStart;
    for (const qsizetype length : call->argumentLengths) {
        arguments.push_back(QStringView(text).mid(start, length).toUtf8());
        start += length;
    }
    std::vector<const char *> argv;
    for (const QByteArray &argument : arguments)
        argv.push_back(argument.constData());
    for (const Extension &extension : extensions()) {
        if (extension.name != call->extension || !extension.handler.execute)
            continue;
        cef79_v8_context context{m_host, m_id, this};
        char *answer = nullptr;
        const int handled =
            extension.handler.execute(extension.handler.self, call->function.toUtf8().constData(),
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
