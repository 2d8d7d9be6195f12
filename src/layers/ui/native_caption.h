#pragma once

class QWidget;

namespace ui
{

// Clears the caption of the window's native window, which Qt never leaves empty. Does nothing
// while the window has no native window.
void clearNativeCaption(QWidget *window);

} // namespace ui
