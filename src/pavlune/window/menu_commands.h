#pragma once

#include <QObject>
#include <QStringList>

class TForm_main;

// The maintenance commands of the main window's menu bar: one-click upgrade (N9), version check
// (N10), desktop shortcut (N3) and remote assistance (N4).
class MenuCommands : public QObject
{
    Q_OBJECT
public:
    // The window's commands, connected to its menu items on first use; later calls return the
    // same object, so the items are never connected twice.
    static MenuCommands *install(TForm_main *window);

    // Where the remote-desktop tool is looked for (tests point it elsewhere).
    void setRemoteDesktopLocations(const QStringList &locations) { m_remoteDesktopLocations = locations; }

public Q_SLOTS:
    void N9Click();
    void N10Click();
    void N3Click();
    void N4Click();

private:
    explicit MenuCommands(TForm_main *window);

    TForm_main *m_window;
    QStringList m_remoteDesktopLocations;
    // The check and the remote tool's download wait in nested event loops, where the same
    // menu item can be chosen again.
    bool m_checkRunning = false;
    bool m_remoteRunning = false;
};
