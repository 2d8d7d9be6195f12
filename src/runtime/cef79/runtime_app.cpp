#include "runtime/cef79/runtime_app.h"

#include "runtime/cef79/request_interceptor.h"

#include <QWebEngineProfile>
#include <QWebEngineSettings>

namespace cef79
{
cef79_app *globalApp = nullptr;
} // namespace cef79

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
    // No page reads local files: not through a request, and not as local content either.
    profile->setUrlRequestInterceptor(new cef79::RequestInterceptor(profile));
    profile->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    profile->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);

    // The script engine is ready from here on: extensions registered now reach the pages of
    // browsers created afterwards (browser hosts add them to their main browser's page).
    if (webkitInitialized)
        webkitInitialized(webkitInitializedSelf);
    return profile;
}
