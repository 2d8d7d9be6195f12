#pragma once

#include <QLoggingCategory>

// The updater's log: the list's fetch and selection, and each run with every file's fate.
Q_DECLARE_LOGGING_CATEGORY(lcUpdate)
