// A DLL for the library loading test, exported the way our run-time libraries export.
#include <library_export.h>

extern "C" LIBRARY_EXPORT int sample_answer()
{
    return 42;
}
