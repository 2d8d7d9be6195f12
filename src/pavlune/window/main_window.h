#pragma once

#include "pavlune/start/launch_start.h"

#include <QMainWindow>
#include <memory>

class ClosePolicy;
class PageRecovery;
class PrintIntake;
class QAction;
class QMenu;
class QMenuBar;
class QTimer;
class StatusOverlay;
class TChromium;
class TForm_sett;
struct TCefKeyEvent;
struct TCefProcessMessage;

namespace receipt
{
class PrintQueue;
class PrinterPool;
class ReceiptPrinterSettings;
} // namespace receipt

// The shell's main window: fetches the launch manifest when created, runs the show sequence
// each time it becomes visible, hosts the embedded browser and hands the page's print jobs on.
class TForm_main : public QMainWindow
{
    Q_OBJECT
public:
    // programFolder: the folder of pavlune.exe with its trailing separator. Receipts print with
    // settings, which the shell owns and which outlives the window.
    TForm_main(const QString &programFolder, receipt::ReceiptPrinterSettings &settings,
               QWidget *parent = nullptr);
    ~TForm_main() override;

    const QString &programFolder() const { return m_programFolder; }
    const LaunchManifest &launchManifest() const { return m_start.manifest; }
    bool runtimePresent() const { return m_start.runtimePresent; }
    // The window "系统设置" shows; the entry hands it over once it is created.
    void setSettingsWindow(TForm_sett *settingsWindow) { m_settingsWindow = settingsWindow; }

    QWidget *browserArea;           // CEFWindowParent1: hosts the browser, placed by the show sequence
    TChromium *Chromium1;           // the embedded browser
    QTimer *webLoadTimer;           // Timer1: one shot 2000 ms after the browser start, loads weburl
    QTimer *overlayTimer;           // Timermsg: the status overlay's 300 ms tick
    QMenuBar *mainMenu;             // MainMenu1: the menu bar
    QMenu *trayMenu;                // PopupMenu1: the tray icon's menu
    QMenu *upgradeMenu;             // N1 "在线升级": holds N9 and N10
    QAction *oneClickUpgradeAction; // N9 "一键在线升级"
    QAction *versionCheckAction;    // N10 "版本检查比对"
    QAction *settingsAction;        // N6 "系统设置"
    QAction *openFolderAction;      // N2 "打开目录"
    QAction *shortcutAction;        // N3 "桌面快捷方式"
    QAction *remoteAssistAction;    // N4 "远程协助"
    QAction *showWindowAction;      // N7 "软件主界面" (tray menu)
    QAction *exitAction;            // N8 "退出软件" (tray menu)

    // The shell's download (shell_download.h), used by the menu commands.
    void downupdate(const QString &picurl, const QString &fname, bool isrun);
    bool closing() const { return m_closing; }
    // Whether the close handler ran (the tray's exit command ends the program without it).
    bool formClosed() const { return m_formClosed; }
    receipt::PrintQueue *printQueue() const;
    // Every printer the page may name, with the receipt printer's queue among them.
    receipt::PrinterPool *printers() const;
    StatusOverlay *statusOverlay() const { return m_overlay; }

    // A later start of the shell asked for the window: back from the tray as a restore does, or
    // maximised and in front.
    void bringToFront();
    // Kiosk ([till] Kiosk): the window fills the screen without a frame, maximised rather than
    // full screen so that the desktop's panel with the tray icon stays above it for "退出软件",
    // which the icon keeps offering; the close box and Alt+F4 do nothing. Set before the window
    // is first shown.
    void setKiosk(bool kiosk);
    bool kiosk() const { return m_kiosk; }

public Q_SLOTS:
    void N2Click();
    void N6Click();
    // Ends the message loop without closing the window (the tray's exit command); a transfer
    // or wait of the show sequence ends with it instead of carrying on.
    void endMessageLoop();

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void FormCreate();
    void FormShow();
    void Timer1Timer();
    void FormClose();
    void browserStart();
    void placeBrowserArea();
    void createMenus();
    void connectBrowserEvents();

    void Chromium1KeyEvent(int browserId, const TCefKeyEvent &event, bool &handled);
    void Chromium1ProcessMessageReceived(int browserId, const QString &mainFrameUrl,
                                         const TCefProcessMessage &message, bool &result);

    QString m_programFolder;
    LaunchStart m_start;
    bool m_showRunning = false;
    bool m_browserAreaPlaced = false; // by a show sequence's browser start
    bool m_keptManifestTold = false;  // the staff saw that the release information is out of date
    bool m_closing = false;
    bool m_formClosed = false;
    bool m_kiosk = false;
    StatusOverlay *m_overlay = nullptr;
    PrintIntake *m_printIntake = nullptr;
    std::unique_ptr<ClosePolicy> m_closePolicy;
    PageRecovery *m_pageRecovery = nullptr;
    TForm_sett *m_settingsWindow = nullptr;
};

// The shell's main window, as the entry created it (the entry deletes it; nothing else reads this).
extern TForm_main *Form_main;
