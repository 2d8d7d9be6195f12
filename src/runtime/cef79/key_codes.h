#pragma once

#include <Qt>

namespace cef79
{

// The Windows virtual-key code of a Qt key (F5 is 116), 0 for keys without one.
int windowsKeyCode(int qtKey);

// The runtime's event flags for held modifier keys (shift 2, control 4, alt 8).
int eventFlags(Qt::KeyboardModifiers modifiers);

} // namespace cef79
