// What the tests take from POSIX beyond posix_shim.h, on Windows: temporary
// folders, positioned reads and the environment. Special files (FIFOs, symbolic links) cannot
// be made: those calls fail, and the tests of them are Linux-only
// (FW_WINDOWS_LINUX_ONLY_TESTS in cmake/windows.cmake).
#pragma once

#include <direct.h>
#include <errno.h>
#include <io.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>

// Replaces the trailing XXXXXX of tmpl and makes that folder.
inline char* mkdtemp(char* tmpl) {
    for (int tries = 0; tries < 100; ++tries) {
        char name[1024];
        const size_t n = strlen(tmpl);
        if (n < 6 || n >= sizeof name || strcmp(tmpl + n - 6, "XXXXXX") != 0) {
            errno = EINVAL;
            return nullptr;
        }
        memcpy(name, tmpl, n + 1);
        if (_mktemp_s(name, n + 1) != 0) return nullptr;
        if (_mkdir(name) == 0) {
            memcpy(tmpl, name, n + 1);
            return tmpl;
        }
        if (errno != EEXIST) return nullptr;
    }
    return nullptr;
}

inline ssize_t pread(int fd, void* buf, size_t n, off_t at) {
    if (_lseeki64(fd, at, SEEK_SET) < 0) return -1;
    return _read(fd, buf, static_cast<unsigned>(n));
}

inline int mkfifo(const char*, int) {
    errno = ENOSYS;
    return -1;
}
inline int symlink(const char*, const char*) {
    errno = ENOSYS;
    return -1;
}
// The environment as POSIX sets it; overwrite 0 keeps a value there.
inline int setenv(const char* name, const char* value, int overwrite) {
    if (!overwrite && getenv(name) != nullptr) return 0;
    return _putenv_s(name, value) == 0 ? 0 : -1;
}
inline int unsetenv(const char* name) {
    return _putenv_s(name, "") == 0 ? 0 : -1;
}
// Wine runs the tests with the rights of the user that started it.
inline int geteuid() {
    return 0;
}
