/*
 * Flushes Qt's buffer and then fdatasync's the descriptor; false if either step fails.
 */
#include "pavlune/printing/durable_append.h"

#include <QFile>
#include <unistd.h>

namespace receipt
{
bool syncToDisk(QFile &file)
{
    return file.flush() && ::fdatasync(file.handle()) == 0;
}
} // namespace receipt
