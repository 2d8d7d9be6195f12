/*
 * The entry point hands argc and argv to runShell and returns its exit code.
 */
#include "pavlune/start/startup.h"

int main(int argc, char **argv)
{
    return runShell(argc, argv);
}
