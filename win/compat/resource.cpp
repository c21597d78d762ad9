/*
 * Fills ru_maxrss for the current process, whichever who is asked for, turning bytes into
 * kilobytes.
 */
#include "sys/resource.h"

#include <windows.h>

#include <psapi.h>

int getrusage(int, struct rusage* u) {
    PROCESS_MEMORY_COUNTERS c{};
    c.cb = sizeof c;
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &c, sizeof c)) return -1;
    u->ru_maxrss = static_cast<long>(c.PeakWorkingSetSize / 1024);
    return 0;
}
