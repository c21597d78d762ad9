// Descriptors 0, 1 and 2 held open from the start: a program started with
// one of them closed would otherwise get its next open file (the modem's
// tty, a trace) as that number, and its reports would be written to it.
// Header only: the tool and modemsim both call it first thing in main.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace host {

// Opens /dev/null on each of 0, 1 and 2 that is closed.
inline void hold_standard_fds() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free number is fd itself, the lower ones being open.
        const int got = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (got >= 0 && got != fd) {
            dup2(got, fd);
            ::close(got);
        }
    }
}

} // namespace host
