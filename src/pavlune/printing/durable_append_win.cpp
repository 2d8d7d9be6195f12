/*
 * Flushes Qt's buffer and then _commit's the descriptor; false if either step fails.
 */
#include "pavlune/printing/durable_append.h"

#include <QFile>
#include <io.h>

namespace receipt
{
bool syncToDisk(QFile &file)
{
    return file.flush() && ::_commit(file.handle()) == 0;
}
} // namespace receipt
