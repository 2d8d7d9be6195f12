#include "layers/os/keeper_notify.h"

namespace os
{

// On Windows the keeper is the task scheduler's restart of a failed task (docs/till-mode.md),
// which watches the process and takes no pings.
KeeperLink takeKeeperLink()
{
    return {};
}

bool notifyKeeper(const KeeperLink &, const QByteArray &)
{
    return false;
}

} // namespace os
