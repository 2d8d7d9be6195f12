#include "layers/os/screen_saver.h"

#include <windows.h>

namespace os
{

// The thread's execution state keeps the display on and the system awake while it is set; the
// window thread holds it for the run.
ScreenSaverHold::ScreenSaverHold(std::uintptr_t window, const QString &) : m_window(window)
{
    if (SetThreadExecutionState(ES_CONTINUOUS | ES_DISPLAY_REQUIRED | ES_SYSTEM_REQUIRED) != 0)
        m_how = QStringLiteral("SetThreadExecutionState");
}

ScreenSaverHold::~ScreenSaverHold()
{
    SetThreadExecutionState(ES_CONTINUOUS);
}

} // namespace os
