#pragma once

#include <QString>
#include <QtGlobal>
#include <functional>

// What the updater window takes from its surroundings. The defaults describe the running
// program; tests put in a program folder, hosts, a clock, a text measure and a process killer
// of their own.
struct UpdaterOptions {
    QString programFolder;         // with its trailing separator
    QString listHost;              // update server, "name[:port]", or after http:// or https://
    QString fileHost;              // update file server
    std::function<qint64()> clock; // EpochSeconds
    std::function<int(const QString &)> textWidth;   // GetWidthText
    std::function<void(const QString &)> endProcess; // kill by executable name

    static UpdaterOptions forThisProgram();
};
