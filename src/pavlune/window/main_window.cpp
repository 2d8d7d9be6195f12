#include "pavlune/window/main_window.h"

#include "layers/browser/chromium.h"
#include "layers/http/http_client.h"
#include "layers/os/desktop_open.h"
#include "layers/ui/window_caption.h"
#include "pavlune/page/page_recovery.h"
#include "pavlune/page/print_intake.h"
#include "pavlune/printing/settings_window.h"
#include "pavlune/start/component_bootstrap.h"
#include "pavlune/start/shell_download.h"
#include "pavlune/start/update_hand_off.h"
#include "pavlune/start/updater_refresh.h"
#include "pavlune/window/app_icon.h"
#include "pavlune/window/close_policy.h"
#include "pavlune/window/menu_commands.h"
#include "pavlune/window/message_boxes.h"
#include "pavlune/window/status_overlay.h"
#include "pavlune/window/tray_controller.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QMenuBar>
#include <QScopeGuard>
#include <QTimer>

TForm_main *Form_main = nullptr;

namespace
{
const QString defaultCaption = QStringLiteral("Quorvel餐饮管理软件");
} // namespace

TForm_main::TForm_main(const QString &programFolder, receipt::ReceiptPrinterSettings &settings,
                       QWidget *parent)
    : QMainWindow(parent), m_programFolder(programFolder)
{
    setObjectName(QStringLiteral("Form_main"));
    setWindowTitle(defaultCaption);
    // System menu and minimise box only: no maximise box, the close box stays.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(11);
    setFont(font);
    setWindowIcon(applicationIcon());

    auto *client = new QWidget(this);
    client->setObjectName(QStringLiteral("clientArea"));
    setCentralWidget(client);
    browserArea = new QWidget(client);
    browserArea->setObjectName(QStringLiteral("CEFWindowParent1"));

    Chromium1 = new TChromium(this);
    Chromium1->prepareParent(browserArea);
    connectBrowserEvents();
    m_printIntake = new PrintIntake(settings, this);
    m_closePolicy = std::make_unique<ClosePolicy>(*m_printIntake->pool(), this);

    webLoadTimer = new QTimer(this);
    webLoadTimer->setObjectName(QStringLiteral("Timer1"));
    webLoadTimer->setInterval(2000);
    connect(webLoadTimer, &QTimer::timeout, this, &TForm_main::Timer1Timer);
    overlayTimer = new QTimer(this);
    overlayTimer->setObjectName(QStringLiteral("Timermsg"));
    overlayTimer->setInterval(300);
    m_overlay = new StatusOverlay(this, client, overlayTimer);

    createMenus();
    TrayController *tray = TrayController::install(this, trayMenu);
    connect(showWindowAction, &QAction::triggered, tray, &TrayController::N7Click);
    connect(exitAction, &QAction::triggered, tray, &TrayController::N8Click);
    MenuCommands::install(this);
    resize(1107, 608 + menuBar()->sizeHint().height());
    FormCreate();
}

TForm_main::~TForm_main()
{
    if (Form_main == this)
        Form_main = nullptr;
}

receipt::PrintQueue *TForm_main::printQueue() const
{
    return m_printIntake->queue();
}

receipt::PrinterPool *TForm_main::printers() const
{
    return m_printIntake->pool();
}

void TForm_main::connectBrowserEvents()
{
    Chromium1->OnKeyEvent = [this](int id, const TCefKeyEvent &event, bool &handled) {
        Chromium1KeyEvent(id, event, handled);
    };
    Chromium1->OnClose = [this](int id, TCefCloseBrowserAction &action) {
        // The main browser stays: only the windows its pages opened may close on request.
        if (id == Chromium1->browserId())
            action = TCefCloseBrowserAction::cbaDelay;
    };
    Chromium1->OnBeforeClose = [this](int id) {
        // Only the main browser's end closes the shell; a closed pop-up leaves the work alone.
        if (id == Chromium1->browserId())
            QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
    };
    Chromium1->OnProcessMessageReceived = [this](int id, const QString &url,
                                                 const TCefProcessMessage &message, bool &result) {
        Chromium1ProcessMessageReceived(id, url, message, result);
    };
    // The browser keeps to the trusted origins; any other web address is the user's to open.
    Chromium1->OnExternalNavigation = [](int, const QString &url) { os::openWithDesktop(url); };
    // The page comes back by itself after its renderer died or while its server is not up yet;
    // the print queue and the receipts waiting in it are not touched.
    m_pageRecovery = new PageRecovery({[this] { Chromium1->LoadURL(m_start.manifest.weburl); },
                                       [this](const QString &text) { m_overlay->show(text, 3600); },
                                       [this](const QString &text) { m_overlay->hideIfShowing(text); }},
                                      this);
    Chromium1->OnRenderProcessTerminated = [this](int id, TCefTerminationStatus status, int exitCode) {
        if (id == Chromium1->browserId())
            m_pageRecovery->rendererEnded(status, exitCode);
    };
    Chromium1->OnLoadEnd = [this](int id, const QString &url, const std::optional<TCefLoadError> &error) {
        if (id == Chromium1->browserId())
            m_pageRecovery->loadEnded(url, error);
    };
}

void TForm_main::createMenus()
{
    mainMenu = menuBar();
    mainMenu->setObjectName(QStringLiteral("MainMenu1"));
    const auto item = [](QAction *action, const char *name) {
        action->setObjectName(QLatin1String(name));
        return action;
    };
    upgradeMenu = mainMenu->addMenu(QStringLiteral("在线升级"));
    upgradeMenu->setObjectName(QStringLiteral("N1"));
    oneClickUpgradeAction = item(upgradeMenu->addAction(QStringLiteral("一键在线升级")), "N9");
    versionCheckAction = item(upgradeMenu->addAction(QStringLiteral("版本检查比对")), "N10");
    settingsAction = item(mainMenu->addAction(QStringLiteral("系统设置"), this, &TForm_main::N6Click), "N6");
    openFolderAction =
        item(mainMenu->addAction(QStringLiteral("打开目录"), this, &TForm_main::N2Click), "N2");
    shortcutAction = item(mainMenu->addAction(QStringLiteral("桌面快捷方式")), "N3");
    remoteAssistAction = item(mainMenu->addAction(QStringLiteral("远程协助")), "N4");

    trayMenu = new QMenu(this);
    trayMenu->setObjectName(QStringLiteral("PopupMenu1"));
    showWindowAction = item(trayMenu->addAction(QStringLiteral("软件主界面")), "N7");
    exitAction = item(trayMenu->addAction(QStringLiteral("退出软件")), "N8");
}

void TForm_main::FormCreate()
{
    m_start = readLaunchStart(m_programFolder);
    if (m_start.manifestApplied)
        ui::setWindowCaption(this, m_start.manifest.softname);
    m_printIntake->setTrustedOrigins(m_start.trustedOrigins);
    // A call larger than the print queue could ever take is refused before the shell sees it.
    Chromium1->setPagePolicy(m_start.trustedOrigins, PrintIntake::maxJobChars());
}

void TForm_main::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // The show sequence waits on transfers in nested event loops; run it from the event loop
    // rather than inside the show event, and never twice at once.
    if (!event->spontaneous())
        QTimer::singleShot(0, this, &TForm_main::FormShow);
}

void TForm_main::FormShow()
{
    if (m_showRunning || m_closing || !isVisible())
        return;
    m_showRunning = true;
    const auto done = qScopeGuard([this] { m_showRunning = false; });
    const auto closing = [this] { return m_closing; };

    // The window manager answers later: the resize handler places the browser area and the
    // overlay again once the window has its maximised size.
    setWindowState(windowState() | Qt::WindowMaximized);
    ShowStatus(QStringLiteral("程序正在加载中"), 2);
    refreshUpdater(m_programFolder, m_start.manifest);
    if (m_closing)
        return;
    switch (chooseShowBranch(m_start.manifest, m_start.runtimePresent)) {
    case ShowBranch::UpdatePrompt:
        update_hand_off::updatePrompt(this, m_programFolder, m_start.manifest, closing);
        break;
    case ShowBranch::BrowserStart:
        browserStart();
        break;
    case ShowBranch::ComponentBootstrap:
        runComponentBootstrap(m_programFolder, closing);
        break;
    }
}

void TForm_main::browserStart()
{
    placeBrowserArea();
    m_browserAreaPlaced = true;
    Chromium1->CreateBrowser(browserArea);
    if (QLabel *overlay = m_overlay->panel())
        overlay->raise();
    webLoadTimer->start();
    // Told once a run, not at every restore from the tray; the page loads behind the box.
    if (m_start.manifestKept && !m_keptManifestTold) {
        m_keptManifestTold = true;
        message_boxes::openNotice(this, staleReleaseText());
    }
}

void TForm_main::placeBrowserArea()
{
    // The bottom 30 pixels of the client area stay empty.
    const QWidget *client = centralWidget();
    browserArea->setGeometry(0, 0, client->width(), client->height() - 30);
}

void TForm_main::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    // The maximise of the show sequence takes effect when the window manager answers, which can
    // be well after the sequence ran: the maximised window's browser area and overlay follow its
    // size. Other changes of the size leave the browser area as the show sequence placed it.
    const Qt::WindowStates state = windowState();
    if (m_browserAreaPlaced && (state & Qt::WindowMaximized) && !(state & Qt::WindowMinimized))
        placeBrowserArea();
    m_overlay->recentre();
}

void TForm_main::Timer1Timer()
{
    webLoadTimer->stop();
    if (!m_start.manifest.weburl.isEmpty())
        m_pageRecovery->startLoading();
    Chromium1->LoadURL(m_start.manifest.weburl);
}

void TForm_main::downupdate(const QString &picurl, const QString &fname, bool isrun)
{
    ::downupdate(picurl, fname, isrun);
}

void TForm_main::Chromium1KeyEvent(int, const TCefKeyEvent &event, bool &handled)
{
    if (event.kind == TCefKeyEventType::KEYEVENT_RAWKEYDOWN && event.windowsKeyCode == 116) {
        handled = true;
        Chromium1->Reload();
    }
}

void TForm_main::Chromium1ProcessMessageReceived(int browserId, const QString &mainFrameUrl,
                                                 const TCefProcessMessage &message, bool &result)
{
    if (m_printIntake->take(browserId, Chromium1->browserId(), mainFrameUrl, message))
        result = true;
}

void TForm_main::N2Click()
{
    os::openWithDesktop(m_programFolder);
}

void TForm_main::N6Click()
{
    if (m_settingsWindow)
        m_settingsWindow->showCentredOn(this);
}

void TForm_main::bringToFront()
{
    TrayController *tray = TrayController::install(this, trayMenu);
    if (tray->hiddenToTray()) {
        tray->RestoreWindow();
    } else {
        const Qt::WindowStates state = windowState() & ~Qt::WindowMinimized;
        setWindowState(state | Qt::WindowMaximized);
        show();
    }
    raise();
    activateWindow();
}

void TForm_main::setKiosk(bool kiosk)
{
    m_kiosk = kiosk;
    if (!kiosk)
        return;
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    TrayController::install(this, trayMenu)->keepIconShown();
}

void TForm_main::endMessageLoop()
{
    if (!m_closePolicy->mayEnd())
        return;
    m_closing = true;
    m_pageRecovery->stop();
    http::abortAll();
    QCoreApplication::exit(0);
}

void TForm_main::closeEvent(QCloseEvent *event)
{
    // The kiosk is left through the tray's "退出软件" only; the page's own end still closes it.
    if (m_kiosk && event->spontaneous()) {
        event->ignore();
        return;
    }
    if (!m_closePolicy->mayEnd()) {
        event->ignore();
        return;
    }
    FormClose();
    event->accept();
}

void TForm_main::FormClose()
{
    m_formClosed = true;
    m_closing = true;
    // A transfer waiting in a nested loop ends now; its caller sees the window closing.
    http::abortAll();
    webLoadTimer->stop();
    m_pageRecovery->stop();
    Chromium1->closeAll();
    QCoreApplication::exit(0);
}
