/*
 * Defines the HTTP layer's logging category that the header declares.
 */
#include "layers/http/http_log.h"

Q_LOGGING_CATEGORY(lcHttp, "quorvel.http")
