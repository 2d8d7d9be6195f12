#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <sys/types.h>

// Waits (generously: machines under load are slow) until a file exists with content, and returns
// its content; empty when it never came.
QByteArray waitForFile(const QString &path, int timeoutMs = 60000);

// Waits until no process with that id exists any longer, or its only trace is a zombie.
bool waitForProcessGone(pid_t pid, int timeoutMs = 60000);

bool processAlive(pid_t pid);

// Processes whose parent is this process and that have ended without being reaped.
QStringList zombieChildren();

// Writes an executable shell script.
bool writeScript(const QString &path, const QByteArray &body);
