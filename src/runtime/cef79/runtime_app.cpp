#include "runtime/cef79/runtime_app.h"

#include "runtime/cef79/extension_registry.h"

#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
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

    // The script engine is ready from here on: extensions registered now reach every page.
    if (webkitInitialized)
        webkitInitialized(webkitInitializedSelf);
    for (const cef79::Extension &extension : cef79::extensions()) {
        QWebEngineScript script;
        script.setName(extension.name);
        script.setSourceCode(cef79::extensionScript(extension));
        script.setInjectionPoint(QWebEngineScript::DocumentCreation);
        script.setWorldId(QWebEngineScript::MainWorld);
        script.setRunsOnSubFrames(true);
        profile->scripts()->insert(script);
    }
    return profile;
}
