#pragma once

#include <functional>

// Waits about msecs while the window's events keep running, and returns early once stop says so
// (the window is closing). Events are handled at least once, even for a wait of 0.
void delays(int msecs, const std::function<bool()> &stop);
