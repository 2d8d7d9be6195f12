#pragma once

#include "layers/os/keeper_notify.h"

#include <QObject>

class QTimer;

// Tells the shell's keeper that the window thread is alive: READY=1 once, then WATCHDOG=1 from a
// timer on the window thread, three times per watchdog interval. A window thread that stops
// answering stops the pings, and the keeper replaces the shell.
//
// Test hook: with PAVLUNE_TEST_HANG_FILE set, a timer blocks the window thread for good once that
// file appears (and removes it, so that the replacement runs on). No deployment sets it.
class KeeperPulse : public QObject
{
    Q_OBJECT
public:
    KeeperPulse(const os::KeeperLink &link, QObject *parent);
    bool kept() const { return !m_link.socket.isEmpty(); }

private:
    void hangWhenAsked();

    os::KeeperLink m_link;
    QTimer *m_timer;
    QString m_hangFile;
};
