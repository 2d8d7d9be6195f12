#pragma once

#include "layers/http/http_client.h"

#include <QElapsedTimer>
#include <QLoggingCategory>

// One log line for an ended transfer: what it was, its address as the log may show it, its HTTP
// status, the body's bytes and the time it took; a failure (a limit's refusal included) with its
// cause. Never a header, so never a cookie.
void logTransfer(const QLoggingCategory &category, const char *what, const QUrl &url,
                 const http::Result &result, const QElapsedTimer &clock);

// The name of a transfer's outcome in the log.
const char *transferStatusName(http::Status status);
