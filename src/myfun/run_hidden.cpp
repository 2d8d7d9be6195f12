/*
 * Passes the command line unchanged to the OS layer's hidden run.
 */
#include "myfun/run_hidden.h"

#include "layers/os/os.h"

void RunHidden(const QString &commandLine)
{
    os::runHidden(commandLine);
}
