#include "pavlune/start/startup.h"

#include "layers/archive/un7z.h"
#include "layers/browser/browser_sandbox.h"
#include "layers/browser/cef_application.h"
#include "layers/http/client_identity.h"
#include "layers/http/system_proxy.h"
#include "layers/log/program_log.h"
#include "layers/os/executable_path.h"
#include "layers/os/file_version.h"
#include "layers/os/keeper_notify.h"
#include "layers/trust/till_id.h"
#include "layers/ui/application.h"
#include "pavlune/page/page_bridge.h"
#include "pavlune/page/page_print_api.h"
#include "pavlune/printing/printer_list_window.h"
#include "pavlune/printing/printer_pool.h"
#include "pavlune/printing/receipt_fonts.h"
#include "pavlune/printing/receipt_printer_settings.h"
#include "pavlune/printing/settings_window.h"
#include "pavlune/start/launch_manifest.h"
#include "pavlune/start/till_run.h"
#include "pavlune/window/main_window.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

namespace
{
Q_LOGGING_CATEGORY(lcShell, "quorvel.shell")

// Chromium sets up its sandbox for ordinary users only: as root, rather than let the runtime end
// the shell with a line on standard error alone, the shell runs when the administrator switched
// the sandbox off, and otherwise says why it does not.
bool mayStartAsThisUser(const QStringList &arguments)
{
    switch (browser_sandbox::startForThisProcess(arguments)) {
    case browser_sandbox::Start::Run:
        return true;
    case browser_sandbox::Start::RunWithoutSandbox:
        qCWarning(lcShell)
            << "running as root with Chromium's sandbox switched off (QTWEBENGINE_DISABLE_SANDBOX "
               "or --no-sandbox): the pages run with root's rights";
        return true;
    case browser_sandbox::Start::RefuseRoot:
        qCCritical(lcShell)
            << "not started as root: Chromium runs its sandbox for ordinary users only; start "
               "the shell as an ordinary user, or set QTWEBENGINE_DISABLE_SANDBOX=1 to run it "
               "without the sandbox";
        Application::showError(rootRefusedText());
        return false;
    }
    return false;
}
} // namespace

QString rootRefusedText()
{
    return QStringLiteral(
        "软件不能以root用户运行:浏览器的安全沙箱只允许普通用户,请以普通用户登录后再打开软件。\r\n"
        "管理员如确需以root运行,可设置环境变量QTWEBENGINE_DISABLE_SANDBOX=1(关闭沙箱)。");
}

QString programFolderOfExecutable()
{
    const QString executable = os::executablePath();
    // Native separators: the folder is shown and handed to other programs as it is held.
    return QDir::toNativeSeparators(QFileInfo(executable).absolutePath() + QLatin1Char('/'));
}

void CreateGlobalCEFApp(const QString &programFolder)
{
    globalCEFApp = new TCefApplication(programFolder);
    globalCEFApp->AddCustomCommandLine(QStringLiteral("--disable-web-security"), QString());
    // The page loads through the proxy that the programs' own transfers take.
    for (const auto &[name, value] : http::system_proxy::browserSwitches())
        globalCEFApp->AddCustomCommandLine(name, value);
    globalCEFApp->setFrameworkDirPath(QStringLiteral("cef79\\"));
    globalCEFApp->setResourcesDirPath(QStringLiteral("cef79"));
    globalCEFApp->setLocalesDirPath(QStringLiteral("cef79\\locales"));
    globalCEFApp->setCache(QStringLiteral("cef79\\cache"));
    globalCEFApp->setUserDataPath(QStringLiteral("cef79\\User Data"));
    globalCEFApp->OnWebKitInitialized = [] {
        cef_register_extension(pageExtensionName, pageExtensionCode, std::make_shared<TMyV8Handler>());
        cef_register_extension(pagePrintExtensionName, pagePrintExtensionCode,
                               std::make_shared<PagePrintHandler>());
    };
}

void destroyGlobalCEFApp()
{
    delete globalCEFApp;
    globalCEFApp = nullptr;
}

int runShell(int argc, char **argv)
{
    // Before any thread starts: the keeper's link belongs to this process alone.
    const os::KeeperLink keeperLink = os::takeKeeperLink();
    const QString programFolder = programFolderOfExecutable();
    if (QFile::exists(programFolder + QStringLiteral("cef79/libcef.dll"))) {
        CreateGlobalCEFApp(programFolder);
        if (!globalCEFApp->StartMainProcess(argc, argv)) {
            const int exitCode = globalCEFApp->exitCode();
            destroyGlobalCEFApp();
            return exitCode;
        }
    }
    // Only the main process gets here, and only it keeps the log.
    const ProgramLog log(QStringLiteral("pavlune"),
                         FileVersionText(os::executablePath()) + QStringLiteral(" (") + CLIENT_VERSION +
                             QLatin1Char(' ') + CLIENT_SUBVERSION + QLatin1Char(')'),
                         programFolder);
    http::setClientIdentity(till_id::identityOfThisProgram(QStringLiteral("pavlune")));
    // A runtime unpack that a kill cut short left its staging
    // folder: it is never used again, and the bootstrap starts afresh.
    removeUnpackLeftovers(programFolder, QStringLiteral("cef79"));
    int exitCode = 0;
    {
        Application app(argc, argv);
        app.setApplicationName(QStringLiteral("pavlune"));
        // The shell ends by its close box, "退出软件", the hand-off and the bootstrap's restart,
        // never because the last visible window closed: while the main window hides in the tray,
        // an error box or a window that the page opened is the only one on screen.
        app.setQuitOnLastWindowClosed(false);
        if (!mayStartAsThisUser(app.arguments())) {
            destroyGlobalCEFApp();
            return 1;
        }
        const std::unique_ptr<TillRun> till = TillRun::begin(programFolder, app.arguments(), keeperLink);
        if (!till) {
            destroyGlobalCEFApp();
            return 0;
        }
        receipt::registerReceiptFonts();
        // Outlives both windows: the settings window keeps it current, the print queue reads it.
        receipt::ReceiptPrinterSettings receiptSettings;
        Form_main = new TForm_main(programFolder, receiptSettings);
        Form_sett = new TForm_sett(receiptSettings, Form_main);
        Form_main->setSettingsWindow(Form_sett);
        receipt::PrinterPool *printers = Form_main->printers();
        Form_sett->printerList->setHooks(
            {[printers](const receipt::NamedPrinter &printer) { printers->printTestPage(printer); },
             [printers](const std::vector<receipt::NamedPrinter> &saved) {
                 printers->setNamedPrinters(saved);
             }});
        till->attach(Form_main);
        Form_main->show();
        exitCode = app.exec();
        // The browsers close before the runtime shuts down; the windows go with them.
        delete Form_main;
        Form_sett = nullptr; // went with its owner, the main window
        destroyGlobalCEFApp();
    }
    return exitCode;
}
