#include "layers/os/process_control.h"

#include <cstdio>

// Asks to end every process of its own name and reports that it is still alive.
int main(int argc, char **argv)
{
    if (argc != 2)
        return 2;
    os::endProcess(QString::fromLocal8Bit(argv[1]));
    std::puts("alive");
    return 0;
}
