#pragma once

#include <QLoggingCategory>

// The HTTP layer's log: what fails below the transfers' results (refused certificates, unreadable
// certificate bundles).
Q_DECLARE_LOGGING_CATEGORY(lcHttp)
