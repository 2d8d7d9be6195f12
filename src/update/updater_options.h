#pragma once

#include <QString>
#include <QtGlobal>
#include <functional>

// A file of the download run whose server sends nothing for this long fails, and the run goes on
// with the next file: a stalled server never holds the run, nor the shell's start after it.
inline constexpr int fileStallTimeoutMs = 60'000;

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
    int fileStallMs = fileStallTimeoutMs;            // inactivity bound of each file's transfer

    static UpdaterOptions forThisProgram();
};
