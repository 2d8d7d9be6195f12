/*
 * Builds the updater's options for the running program: its folder with a trailing native
 * separator, both server hosts, the epoch clock and the process killer. textWidth stays empty, so
 * GetWidthText measures with the application font.
 */
#include "update/updater_options.h"

#include "layers/config/server_hosts.h"
#include "layers/os/process_control.h"
#include "update/run_figures.h"

#include <QCoreApplication>
#include <QDir>

UpdaterOptions UpdaterOptions::forThisProgram()
{
    UpdaterOptions options;
    options.programFolder =
        QDir::toNativeSeparators(QCoreApplication::applicationDirPath() + QLatin1Char('/'));
    options.listHost = server_hosts::updateListHost();
    options.fileHost = server_hosts::updateFileHost();
    options.clock = &run_figures::EpochSeconds;
    options.endProcess = &os::endProcess;
    return options;
}
