// getrusage for the tests that watch their memory, on Windows: the peak
// working set, in kilobytes as Linux gives ru_maxrss (resource.cpp; the
// header keeps <windows.h> and its macros out of the tests).
#pragma once

#define RUSAGE_SELF 0

struct rusage {
    long ru_maxrss;
};

int getrusage(int who, struct rusage* u);
