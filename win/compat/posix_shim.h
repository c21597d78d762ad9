// The few POSIX names the portable code uses that the Windows C library
// spells differently or lacks; included ahead of every file of the Windows
// build (cmake/windows.cmake), so the code itself stays one text.
#pragma once

// gmtime_r from the C library's own header.
#ifndef _POSIX_THREAD_SAFE_FUNCTIONS
#define _POSIX_THREAD_SAFE_FUNCTIONS 200112L
#endif

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

// Every descriptor the program opens is asked for with O_CLOEXEC: here it
// is not handed to child processes, and it is binary (the C library would
// otherwise turn CR LF into LF in what it reads, and LF into CR LF in a
// trace it writes).
#ifndef O_CLOEXEC
#define O_CLOEXEC (O_NOINHERIT | O_BINARY)
#endif
// Opening a file never waits on Windows: there are no FIFOs to hang on.
#ifndef O_NONBLOCK
#define O_NONBLOCK 0
#endif
#ifndef F_GETFL
#define F_GETFL 3
#define F_SETFL 4
inline int fcntl(int, int, ...) {
    return 0;
}
#endif

// No symbolic links to tell apart from what they name.
inline int lstat(const char* path, struct stat* st) {
    return stat(path, st);
}
