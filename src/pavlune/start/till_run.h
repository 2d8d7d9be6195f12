#pragma once

#include "layers/os/keeper_notify.h"
#include "pavlune/start/till_settings.h"

#include <QStringList>
#include <memory>

class KeeperPulse;
class SingleShell;
class TForm_main;

namespace os
{
class ScreenSaverHold;
}

// A till's run of the shell ([till] settings): one shell per session, the session's autostart
// entry, the keeper and the kiosk. Held by the entry for the run.
class TillRun
{
public:
    // For the main process once the application object exists. nullptr when this start ends
    // here without a window: a running shell took the hand-over, or the keeper runs the shell.
    static std::unique_ptr<TillRun> begin(const QString &programFolder, const QStringList &arguments,
                                          const os::KeeperLink &keeperLink);
    ~TillRun();

    const TillSettings &settings() const { return m_settings; }
    // The main window exists: later starts bring it to the front, the kiosk takes the screen.
    void attach(TForm_main *window);

private:
    TillRun() = default;

    TillSettings m_settings;
    std::unique_ptr<SingleShell> m_single;
    std::unique_ptr<KeeperPulse> m_pulse;
    std::unique_ptr<os::ScreenSaverHold> m_screenSaver;
};

// The command a session's autostart entry runs: the package's launcher when the shell was started
// through it (QUORVEL_LAUNCHER), else this pavlune.exe.
QStringList autostartCommand(const QString &launcher, const QString &shellPath);
