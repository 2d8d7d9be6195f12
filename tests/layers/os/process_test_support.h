#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <sys/types.h>

// Waits (generously: machines under load are slow) until a file exists with content, and returns
// its content; empty when it never came.
QByteArray waitForFile(const QString &path, int timeoutMs = 60000);

// Processes whose parent is this process and that have ended without being reaped.
QStringList zombieChildren();

// Writes an executable shell script.
bool writeScript(const QString &path, const QByteArray &body);
