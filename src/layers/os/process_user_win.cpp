#include "layers/os/process_user.h"

namespace os
{

bool runsAsRoot()
{
    return false;
}

} // namespace os
