/*
 * Forwards the global RunHidden to os::runHidden, exceptions included.
 */
#include "layers/os/run_hidden.h"

#include "layers/os/process_control.h"

void RunHidden(const QString &commandLine)
{
    os::runHidden(commandLine);
}
