/*
 * Wraps the browser runtime library for one process. The constructor loads cef79/libcef.dll from
 * the program folder and creates the runtime's app object. Only when both succeed does the library
 * become the process-wide one that currentRuntimeLibrary hands to frames and browsers. Settings
 * are passed to the app object and dropped when it is missing, and they must be set before
 * StartMainProcess. The destructor destroys the app and clears each process-wide pointer that
 * still points at this object.
 */
#include "layers/browser/cef_application.h"

#include "layers/browser/runtime_library.h"

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <cstring>

// The destructor clears it only when it points at this object.
TCefApplication *globalCEFApp = nullptr;

namespace
{
// Set only by a constructor whose app object was created, and cleared again by that object's
// destructor.
RuntimeLibrary *loadedLibrary = nullptr;

bool isSubProcess(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        // Chromium starts its sub-processes with a "--type=..." switch; the main process gets
        // none.
        if (std::strncmp(argv[i], "--type=", 7) == 0)
            return true;
    }
    return false;
}
} // namespace

RuntimeLibrary *currentRuntimeLibrary()
{
    return loadedLibrary;
}

TCefApplication::TCefApplication(const QString &programFolder) : m_programFolder(programFolder)
{
    const QString path = QDir(programFolder).filePath(QStringLiteral("cef79/libcef.dll"));
    m_library.reset(RuntimeLibrary::load(path, &m_loadError));
    if (m_library) {
        m_app = m_library->appCreate();
        // A null app object with a loaded library is reported as a runtime already running in this
        // process.
        if (!m_app)
            m_loadError = QStringLiteral("The browser runtime is already running in this process");
    }
    if (m_app)
        loadedLibrary = m_library.get();
}

TCefApplication::~TCefApplication()
{
    // m_app is set only when m_library loaded, so the library is there to destroy it.
    if (m_app)
        m_library->appDestroy(m_app);
    if (loadedLibrary == m_library.get())
        loadedLibrary = nullptr;
    if (globalCEFApp == this)
        globalCEFApp = nullptr;
}

void TCefApplication::AddCustomCommandLine(const QString &switchName, const QString &value)
{
    if (m_app)
        m_library->appAddSwitch(m_app, switchName.toUtf8().constData(), value.toUtf8().constData());
}

void TCefApplication::setFolder(int folder, const QString &path)
{
    if (!m_app)
        return;
    // Relative folders are taken from the program folder, whatever the current directory.
    QString native = path;
    native.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // Example: "locales" with the program folder "/p" gives "/p/locales", and "..\\x" becomes
    // "/x"; an absolute path is only cleaned.
    const QString absolute = QDir::cleanPath(QDir(m_programFolder).absoluteFilePath(native));
    m_library->appSetFolder(m_app, folder, absolute.toUtf8().constData());
}

void TCefApplication::setFrameworkDirPath(const QString &path)
{
    setFolder(CEF79_FRAMEWORK_DIR, path);
}
void TCefApplication::setResourcesDirPath(const QString &path)
{
    setFolder(CEF79_RESOURCES_DIR, path);
}
void TCefApplication::setLocalesDirPath(const QString &path)
{
    setFolder(CEF79_LOCALES_DIR, path);
}
void TCefApplication::setCache(const QString &path)
{
    setFolder(CEF79_CACHE, path);
}
void TCefApplication::setUserDataPath(const QString &path)
{
    setFolder(CEF79_USER_DATA, path);
}

bool TCefApplication::StartMainProcess(int argc, char **argv)
{
    if (!m_app) {
        reportFailure(argc, argv, m_loadError);
        return false;
    }
    // The callback is handed over only when set before this call, with this object as its context,
    // so the object must outlive the runtime's use of it.
    if (OnWebKitInitialized) {
        m_library->appSetWebkitInitialized(
            m_app, [](void *self) { static_cast<TCefApplication *>(self)->OnWebKitInitialized(); }, this);
    }
    char error[512];
    const bool main =
        m_library->appStartMainProcess(m_app, argc, argv, &m_exitCode, error, sizeof error) == 1;
    // In a sub-process a false answer is the normal end of its work, so nothing is shown and its
    // exit code stays.
    if (!main && !isSubProcess(argc, argv)) {
        reportFailure(argc, argv, QString::fromUtf8(error));
        m_exitCode = 1;
    }
    return main;
}

// The runtime's own message box: the shell adds none of its own.
void TCefApplication::reportFailure(int argc, char **argv, const QString &cause)
{
    m_exitCode = 1;
    if (isSubProcess(argc, argv))
        return;
    if (QApplication::instance()) {
        QMessageBox::critical(nullptr, QStringLiteral("Browser runtime"), cause);
        return;
    }
    // QMessageBox needs an application object, so a temporary one is made for this box alone and
    // ends with the function.
    QApplication app(argc, argv);
    QMessageBox::critical(nullptr, QStringLiteral("Browser runtime"), cause);
}
