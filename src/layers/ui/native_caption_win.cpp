/*
 * On Windows, clears the caption by setting the native window's text to empty.
 */
#include "layers/ui/native_caption.h"

#include <QWidget>
#include <windows.h>

namespace ui
{

void clearNativeCaption(QWidget *window)
{
    if (const WId id = window->internalWinId())
        SetWindowTextW(reinterpret_cast<HWND>(id), L"");
}

} // namespace ui
