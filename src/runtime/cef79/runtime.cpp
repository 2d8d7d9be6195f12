// The browser runtime library. Its entry points arrive with the shell's browser host.
#include <QtWebEngineCore/qtwebenginecoreglobal.h>

extern "C" __attribute__((visibility("default"))) const char *cef79_runtime_version()
{
    return "79.0.3945.130";
}
