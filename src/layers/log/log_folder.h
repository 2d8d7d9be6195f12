#pragma once

#include <QString>

// The folder of the programs' log files in the user's state folder: $XDG_STATE_HOME/Quorvel/logs
// (~/.local/state/Quorvel/logs without it) on Linux, %LOCALAPPDATA%\Quorvel\logs on Windows.
// QUORVEL_LOG_DIR names another folder (for tests and deployments).
QString programLogFolder();
