#pragma once

#include <QString>
#include <functional>
#include <memory>

struct cef79_app;
class RuntimeLibrary;

// The browser runtime object of a process: loads cef79/libcef.dll at run time, takes the
// runtime's settings and tells the main process from the runtime's sub-processes.
class TCefApplication
{
public:
    // Loads the runtime library of the given program folder. A library that cannot be loaded is
    // not an error here: StartMainProcess reports it.
    explicit TCefApplication(const QString &programFolder);
    ~TCefApplication(); // shuts the runtime down
    TCefApplication(const TCefApplication &) = delete;
    TCefApplication &operator=(const TCefApplication &) = delete;

    void AddCustomCommandLine(const QString &switchName, const QString &value);
    // Folders relative to the program folder (or absolute).
    void setFrameworkDirPath(const QString &path);
    void setResourcesDirPath(const QString &path);
    void setLocalesDirPath(const QString &path);
    void setCache(const QString &path);
    void setUserDataPath(const QString &path);
    // Runs once the runtime's script engine is ready, before any page: the place to register
    // script extensions.
    std::function<void()> OnWebKitInitialized;

    // True only in the main process with a usable runtime. In a sub-process it does the
    // sub-process's work and answers false (exitCode() then holds its result). When the runtime
    // cannot be loaded it shows the cause in a message box and answers false.
    bool StartMainProcess(int argc, char **argv);
    int exitCode() const { return m_exitCode; }

    // The loaded library; null when loading failed.
    RuntimeLibrary *library() const { return m_library.get(); }

private:
    void setFolder(int folder, const QString &path);
    void reportFailure(int argc, char **argv, const QString &cause);

    QString m_programFolder;
    std::unique_ptr<RuntimeLibrary> m_library;
    QString m_loadError;
    cef79_app *m_app = nullptr;
    int m_exitCode = 0;
};

// The process's runtime object, as CreateGlobalCEFApp made it (null without the runtime).
extern TCefApplication *globalCEFApp;
