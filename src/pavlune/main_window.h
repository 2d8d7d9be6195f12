#pragma once

#include "pavlune/launch_manifest.h"

#include <QMainWindow>
#include <QPointer>
#include <QStringList>

class PageRecovery;
class QAction;
class QMenu;
class QMenuBar;
class QSystemTrayIcon;
class QTimer;
class TChromium;
struct TCefKeyEvent;
struct TCefProcessMessage;

namespace receipt
{
class PrintQueue;
}

// The shell's main window: fetches the launch manifest when created, runs the show sequence
// each time it becomes visible, hosts the embedded browser and receives the page's print jobs.
class TForm_main : public QMainWindow
{
    Q_OBJECT
public:
    // programFolder: the folder of pavlune.exe with its trailing separator.
    explicit TForm_main(const QString &programFolder, QWidget *parent = nullptr);
    ~TForm_main() override;

    const QString &programFolder() const { return m_programFolder; }
    const LaunchManifest &launchManifest() const { return m_manifest; }
    bool runtimePresent() const { return m_runtimePresent; }

    QWidget *CEFWindowParent1;
    TChromium *Chromium1;
    QTimer *Timer1;
    QTimer *Timermsg;
    QMenuBar *MainMenu1;
    QMenu *PopupMenu1;
    // The commands other objects answer: the maintenance commands (MenuCommands) and the tray
    // menu's show and exit (TrayController).
    QAction *N9;
    QAction *N10;
    QAction *N3;
    QAction *N4;
    QAction *N7;
    QAction *N8;

    // The shell's download and wait (shell_download.h, delay_loop.h), the wait ending when the
    // window closes; used by the show sequence and the menu commands.
    void downupdate(const QString &picurl, const QString &fname, bool isrun);
    void delays(int msecs);
    // Starts the program folder's update.exe, or says that it is missing; true when started.
    bool startUpdater();
    bool closing() const { return m_closing; }
    // Whether the close handler ran (the tray's exit command ends the program without it).
    bool formClosed() const { return m_formClosed; }
    receipt::PrintQueue *printQueue() const { return m_printQueue; }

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
    void updaterRefresh();
    void updatePrompt();
    void browserStart();
    void placeBrowserArea();
    void createMenus();
    bool mayEndWithUnprintedReceipts();

    void Chromium1KeyEvent(int browserId, const TCefKeyEvent &event, bool &handled);
    void Chromium1ProcessMessageReceived(int browserId, const QString &mainFrameUrl,
                                         const TCefProcessMessage &message, bool &result);

    QString m_programFolder;
    bool m_runtimePresent = false;
    LaunchManifest m_manifest;
    bool m_showRunning = false;
    bool m_browserAreaPlaced = false; // by a show sequence's browser start
    bool m_closing = false;
    bool m_formClosed = false;
    bool m_askingToEnd = false;
    QStringList m_trustedOrigins; // weburl's, the manifest's list and the settings' list
    receipt::PrintQueue *m_printQueue = nullptr;
    PageRecovery *m_pageRecovery = nullptr;
};

extern TForm_main *Form_main;
