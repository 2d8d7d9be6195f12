/*
 * Turns a finished transfer's outcome into one log line. A success goes out at info level with its
 * HTTP status, byte count and elapsed milliseconds; any other outcome goes out at warning level
 * with its status name and error text. The address first passes through
 * log_rules::loggableAddress, so masked query values stay masked.
 */
#include "layers/http/transfer_log.h"

#include "layers/log/log_rules.h"

const char *transferStatusName(http::Status status)
{
    switch (status) {
    case http::Status::Ok:
        return "ok";
    case http::Status::HttpError:
        return "server error";
    case http::Status::NetworkError:
        return "network error";
    case http::Status::Timeout:
        return "timed out";
    case http::Status::Aborted:
        return "aborted";
    case http::Status::WriteError:
        return "not written";
    case http::Status::VerifyFailed:
        return "refused by its check";
    case http::Status::TooLarge:
        return "refused: larger than its limit";
    }
    // A value outside the named cases, such as one cast from a plain integer, gets this generic
    // name.
    return "failed";
}

void logTransfer(const QLoggingCategory &category, const char *what, const QUrl &url,
                 const http::Result &result, const QElapsedTimer &clock)
{
    const QString address = log_rules::loggableAddress(url);
    if (result.ok()) {
        // The level check comes before the logger is built, so a category with info turned off
        // costs no formatting.
        if (category.isInfoEnabled())
            QMessageLogger(nullptr, 0, nullptr, category.categoryName()).info().noquote().nospace()
                << what << ' ' << address << " status " << result.httpStatus << ", " << result.bytes
                << " bytes in " << clock.elapsed() << " ms";
        return;
    }
    if (category.isWarningEnabled())
        QMessageLogger(nullptr, 0, nullptr, category.categoryName()).warning().noquote().nospace()
            << what << ' ' << address << " " << transferStatusName(result.status) << " (status "
            << result.httpStatus << ", " << result.bytes << " bytes in " << clock.elapsed()
            << " ms): " << result.errorText;
}
