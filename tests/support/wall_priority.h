// Processes whose timing is a test's wall clock (a card on a pty, the
// emulated PC, the program under test) run ahead of the builds and other
// tests that load the machine, so that a busy machine delays them less than
// the silences their readers measure. Without the right to raise a
// priority they run as they are.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

namespace wall_priority {

inline constexpr int NICE = -10;

// pid 0: the calling process (a child between fork and exec).
inline void raise(pid_t pid = 0) {
    (void)setpriority(PRIO_PROCESS, static_cast<id_t>(pid), NICE);
}

} // namespace wall_priority
