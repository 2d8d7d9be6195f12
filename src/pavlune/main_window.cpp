#include "pavlune/main_window.h"

#include "layers/browser/chromium.h"
#include "layers/browser/origin_policy.h"
#include "layers/config/server_hosts.h"
#include "layers/http/http_client.h"
#include "layers/os/desktop_open.h"
#include "layers/os/file_version.h"
#include "layers/os/process_control.h"
#include "layers/trust/fetch_signed_text.h"
#include "layers/trust/release_trust.h"
#include "layers/ui/application.h"
#include "layers/ui/window_caption.h"
#include "myfun/status_overlay.h"
#include "pavlune/app_icon.h"
#include "pavlune/component_bootstrap.h"
#include "pavlune/delay_loop.h"
#include "pavlune/menu_commands.h"
#include "pavlune/message_boxes.h"
#include "pavlune/page_bridge.h"
#include "pavlune/page_recovery.h"
#include "pavlune/printing/print_queue.h"
#include "pavlune/printing/print_queue_rules.h"
#include "pavlune/printing/receipt_settings.h"
#include "pavlune/printing/settings_window.h"
#include "pavlune/receipt_job.h"
#include "pavlune/shell_download.h"
#include "pavlune/tray_controller.h"
#include "pavlune/web_settings.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLoggingCategory>
#include <QMenuBar>
#include <QMessageBox>
#include <QScopeGuard>
#include <QTimer>
#include <QUrl>

TForm_main *Form_main = nullptr;

namespace
{
Q_LOGGING_CATEGORY(lcShell, "quorvel.shell")

const QString defaultCaption = QStringLiteral("Quorvel餐饮管理软件");
} // namespace

TForm_main::TForm_main(const QString &programFolder, QWidget *parent)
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
    CEFWindowParent1 = new QWidget(client);
    CEFWindowParent1->setObjectName(QStringLiteral("CEFWindowParent1"));

    Chromium1 = new TChromium(this);
    Chromium1->prepareParent(CEFWindowParent1);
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
    m_pageRecovery = new PageRecovery({[this] { Chromium1->LoadURL(m_manifest.weburl); },
                                       [](const QString &text) { ShowStatus(text, 3600); },
                                       [](const QString &text) { status_overlay::hideIfShowing(text); }},
                                      this);
    Chromium1->OnRenderProcessTerminated = [this](int id, TCefTerminationStatus status, int exitCode) {
        if (id == Chromium1->browserId())
            m_pageRecovery->rendererEnded(status, exitCode);
    };
    Chromium1->OnLoadEnd = [this](int id, const QString &url, const std::optional<TCefLoadError> &error) {
        if (id == Chromium1->browserId())
            m_pageRecovery->loadEnded(url, error);
    };
    m_printQueue = new receipt::PrintQueue(
        {[] { return currentReceiptSettings(); }, [](const QString &text) { Application::showError(text); },
         [this](const QString &text) { message_boxes::showNotice(this, text); }},
        receipt::PrintQueueLimits{}, this);

    Timer1 = new QTimer(this);
    Timer1->setInterval(2000);
    connect(Timer1, &QTimer::timeout, this, &TForm_main::Timer1Timer);
    Timermsg = new QTimer(this);
    Timermsg->setInterval(300);
    connect(Timermsg, &QTimer::timeout, this, [] { status_overlay::tick(); });
    status_overlay::attach(this, client, Timermsg);

    createMenus();
    TrayController *tray = TrayController::install(this, PopupMenu1);
    connect(N7, &QAction::triggered, tray, &TrayController::N7Click);
    connect(N8, &QAction::triggered, tray, &TrayController::N8Click);
    MenuCommands::install(this);
    resize(1107, 608 + menuBar()->sizeHint().height());
    FormCreate();
}

TForm_main::~TForm_main()
{
    if (Form_main == this)
        Form_main = nullptr;
}

void TForm_main::createMenus()
{
    MainMenu1 = menuBar();
    QMenu *N1 = MainMenu1->addMenu(QStringLiteral("在线升级"));
    N1->setObjectName(QStringLiteral("N1"));
    N9 = N1->addAction(QStringLiteral("一键在线升级"));
    N9->setObjectName(QStringLiteral("N9"));
    N10 = N1->addAction(QStringLiteral("版本检查比对"));
    N10->setObjectName(QStringLiteral("N10"));
    QAction *N6 = MainMenu1->addAction(QStringLiteral("系统设置"), this, &TForm_main::N6Click);
    N6->setObjectName(QStringLiteral("N6"));
    QAction *N2 = MainMenu1->addAction(QStringLiteral("打开目录"), this, &TForm_main::N2Click);
    N2->setObjectName(QStringLiteral("N2"));
    N3 = MainMenu1->addAction(QStringLiteral("桌面快捷方式"));
    N3->setObjectName(QStringLiteral("N3"));
    N4 = MainMenu1->addAction(QStringLiteral("远程协助"));
    N4->setObjectName(QStringLiteral("N4"));

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    N7 = PopupMenu1->addAction(QStringLiteral("软件主界面"));
    N7->setObjectName(QStringLiteral("N7"));
    N8 = PopupMenu1->addAction(QStringLiteral("退出软件"));
    N8->setObjectName(QStringLiteral("N8"));
}

void TForm_main::FormCreate()
{
    m_runtimePresent = QFile::exists(m_programFolder + QStringLiteral("cef79/libcef.dll"));
    // A manifest that is not the maker's, fresh and current reads as one that did not arrive.
    const SignedText body = FetchSignedText(server_hosts::launchManifestUrl(),
                                            release_trust::manifestDocument, shellFetchProfile);
    bool applied = false;
    m_manifest = readLaunchManifest(body.text, &applied);
    if (applied)
        ui::setWindowCaption(this, m_manifest.softname);
    else if (!body.text.isEmpty())
        qCWarning(lcShell)
            << "launch manifest ignored: no \"version\" in it, or not a JSON object within the limits";
    m_trustedOrigins =
        origin_policy::trustedOrigins(m_manifest.weburl, m_manifest.trustedorigins + trustedOriginsSetting());
    // A call larger than the print queue could ever take is refused before the shell sees it.
    Chromium1->setPagePolicy(m_trustedOrigins,
                             receipt::print_queue::maxJobChars(receipt::PrintQueueLimits{}.capBytes));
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

    // The window manager answers later: the resize handler places the browser area and the
    // overlay again once the window has its maximised size.
    setWindowState(windowState() | Qt::WindowMaximized);
    ShowStatus(QStringLiteral("程序正在加载中"), 2);
    updaterRefresh();
    if (m_closing)
        return;
    switch (chooseShowBranch(m_manifest, m_runtimePresent)) {
    case ShowBranch::UpdatePrompt:
        updatePrompt();
        break;
    case ShowBranch::BrowserStart:
        browserStart();
        break;
    case ShowBranch::ComponentBootstrap:
        runComponentBootstrap(m_programFolder, [this] { return m_closing; });
        break;
    }
}

void TForm_main::updaterRefresh()
{
    const QString updater = m_programFolder + QStringLiteral("update.exe");
    if (m_manifest.isupupdate != 1 || !needsUpdaterRefresh(m_manifest, FileVersionText(updater)))
        return;
    os::endProcess(QStringLiteral("update.exe"));
    ShowStatus(QStringLiteral("升级程序加载"), 3600);
    downupdate(m_manifest.downupdateurl, updater, false);
}

void TForm_main::updatePrompt()
{
    QMessageBox::information(this, QStringLiteral("在线升级提示"), updatePromptText(m_manifest));
    if (m_closing)
        return;
    startUpdater();
}

bool TForm_main::startUpdater()
{
    const QString updater = m_programFolder + QStringLiteral("update.exe");
    if (!QFileInfo(updater).isFile()) {
        message_boxes::showNotice(this, QStringLiteral("升级文件不存在,请确认"));
        return false;
    }
    os::startProgram(updater);
    return true;
}

void TForm_main::browserStart()
{
    placeBrowserArea();
    m_browserAreaPlaced = true;
    Chromium1->CreateBrowser(CEFWindowParent1);
    if (QLabel *overlay = status_overlay::panel())
        overlay->raise();
    Timer1->start();
}

void TForm_main::placeBrowserArea()
{
    // The bottom 30 pixels of the client area stay empty.
    const QWidget *client = centralWidget();
    CEFWindowParent1->setGeometry(0, 0, client->width(), client->height() - 30);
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
    status_overlay::recentre();
}

void TForm_main::Timer1Timer()
{
    Timer1->stop();
    if (!m_manifest.weburl.isEmpty())
        m_pageRecovery->startLoading();
    Chromium1->LoadURL(m_manifest.weburl);
}

void TForm_main::downupdate(const QString &picurl, const QString &fname, bool isrun)
{
    ::downupdate(picurl, fname, isrun);
}

void TForm_main::delays(int msecs)
{
    ::delays(msecs, [this] { return m_closing; });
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
    if (message.name != pageMessageName)
        return;
    // Jobs are taken only from the web application itself: the main browser on a trusted page
    // (the runtime lets no other call through; this keeps the rule where the jobs arrive too).
    if (browserId != Chromium1->browserId() ||
        !origin_policy::isTrusted(QUrl(mainFrameUrl), m_trustedOrigins))
        return;
    // The page's calls wait for this thread, so the job is only queued here; the queue prints it
    // later, in call order, and tells the user about receipts that cannot be printed.
    m_printQueue->add(message.arguments.value(0));
    result = true;
}

void TForm_main::N2Click()
{
    os::openWithDesktop(m_programFolder);
}

void TForm_main::N6Click()
{
    if (Form_sett)
        Form_sett->showCentredOn(this);
}

// Receipts still waiting end with the shell: the user decides, and may keep it open to bring the
// printer back.
bool TForm_main::mayEndWithUnprintedReceipts()
{
    const int waiting = m_printQueue->unprinted();
    if (waiting == 0)
        return true;
    // A second request to end while the question is open is answered by the open question.
    if (m_askingToEnd)
        return false;
    m_askingToEnd = true;
    const auto asked = qScopeGuard([this] { m_askingToEnd = false; });
    return message_boxes::askQuestion(this, receipt::print_queue::unprintedOnExitQuestion(waiting));
}

void TForm_main::endMessageLoop()
{
    if (!mayEndWithUnprintedReceipts())
        return;
    m_closing = true;
    m_pageRecovery->stop();
    http::abortAll();
    QCoreApplication::exit(0);
}

void TForm_main::closeEvent(QCloseEvent *event)
{
    if (!mayEndWithUnprintedReceipts()) {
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
    Timer1->stop();
    m_pageRecovery->stop();
    Chromium1->closeAll();
    QCoreApplication::exit(0);
}
