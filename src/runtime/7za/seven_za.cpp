// The archive library. CreateObject and its 7z reader arrive with the unpacking work.
#include <archive.h>

extern "C" __attribute__((visibility("default"))) const char *seven_za_library_version()
{
    return archive_version_string();
}
