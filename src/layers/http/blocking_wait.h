#pragma once

#include "layers/http/http_client.h"

#include <functional>

namespace http
{

class ResumableDownload;
class Transfer;

// The one place where the blocking calls of this layer wait: a nested event loop on the calling
// thread, so the windows repaint, timers tick and menus work while a transfer or a disk flush goes
// on. Anything may happen meanwhile, another wait included; each wait returns in its own turn, the
// innermost first.

// Starts the transfer and waits until it has finished; then ends its work and gives its result.
Result waitFor(Transfer &transfer);

// The same for a download that may resume; its result, its file still to take.
Result waitFor(ResumableDownload &download);

// Runs work on a worker thread and waits until it has returned.
void waitForWorker(const std::function<void()> &work);

} // namespace http
