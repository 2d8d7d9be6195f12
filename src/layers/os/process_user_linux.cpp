/*
 * Tells whether the process runs as root by its real or effective user id.
 */
#include "layers/os/process_user.h"

#include <unistd.h>

namespace os
{

bool runsAsRoot()
{
    return getuid() == 0 || geteuid() == 0;
}

} // namespace os
