#pragma once

#include <QStringList>

// The keeper of a till that runs unattended: runs the shell and starts it again when it ends
// abnormally (a signal it did not ask for, a crash) or its window thread stops answering, after
// pauses that grow while it keeps dying; ends when the shell ended on purpose. The shell speaks to
// it in systemd's notify protocol (layers/os/keeper_notify.h), so the same shell runs under a
// systemd user service unchanged. Each start again is logged with its cause.
//
// The signals the keeper waits for (a child's end, the session asking it to end) are taken from
// every thread: call first in main, before any thread starts, or one of them would die of them.
void blockKeeperSignals();

// shellCommand: the shell's path, then its arguments. Returns the keeper's exit status.
int runKeeper(const QStringList &shellCommand);
