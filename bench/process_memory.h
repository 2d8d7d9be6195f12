#pragma once

#include <QtGlobal>

// Memory figures of a process from /proc (pid 0: this process).
namespace process_memory
{

// A field of /proc/<pid>/status in kB ("VmHWM", "VmRSS"); -1 when it cannot be read.
long statusKb(qint64 pid, const char *field);
// Makes the peak-memory mark equal to the current size, so that VmHWM later shows the peak of
// what follows.
void resetPeak(qint64 pid);

} // namespace process_memory
