/*
 * Defines the updater's logging category that its header declares.
 */
#include "update/update_log.h"

Q_LOGGING_CATEGORY(lcUpdate, "quorvel.update")
