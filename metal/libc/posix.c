// The few POSIX calls the upgrade control's reports use: no file
// descriptors but the standard ones (to the console), and stat over the
// loaded modules.
#include <errno.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "libc/metal_libc.h"

static int error_number;

int* __errno_location(void) {
    return &error_number;
}

char* strerror(int e) {
    switch (e) {
    case 0:
        return "no error";
    case ENOENT:
        return "No such file or directory";
    case EBADF:
        return "Bad file descriptor";
    default:
        return "error";
    }
}

ssize_t write(int fd, const void* buf, size_t n) {
    if (fd != 1 && fd != 2) {
        errno = EBADF;
        return -1;
    }
    metal_console_write(buf, n);
    return (ssize_t)n;
}

int stat(const char* restrict name, struct stat* restrict st) {
    const unsigned char* data;
    size_t size;
    if (metal_module_find(name, &data, &size) != 0) {
        errno = ENOENT;
        return -1;
    }
    memset(st, 0, sizeof *st);
    st->st_mode = S_IFREG | 0444;
    st->st_size = (off_t)size;
    return 0;
}
