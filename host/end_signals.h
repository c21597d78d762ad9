// The signals that end a process by default and can be caught (SIGINT,
// SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU,
// SIGXFSZ, SIGVTALRM, SIGPROF): noted by a handler, acted on by the machine
// at its next platform call, so that the terminal and the ttys are put back
// before the end (status 128 + the signal).
//
// A further signal while the first is still being acted on (the program
// hangs, or its way out does) does not kill the program as it stands: the
// handler itself puts the terminal and every open tty back with the modes
// they were found in and removes the ttys' lock files (async-signal-safe
// calls only), then ends.
#pragma once

#include <termios.h>

#include <string>

namespace host {

void catch_end_signals();
void default_end_signals();
// The signal to act on now, or 0. A first SIGINT while hold_first_interrupt's
// test says so is not acted on: the warning runs instead, and only a second
// SIGINT within HOLD_SECONDS ends the program.
int pending_end_signal();
// hook(sig) runs once, the first time pending_end_signal gives a signal to
// act on, before the machine ends the program: the reports can still say
// what the end leaves behind.
void on_end_signal(void (*hook)(int sig));

constexpr int HOLD_SECONDS = 5;
// during: whether an interrupt now could do harm (a flash under way); warn:
// tells the operator so; over: the HOLD_SECONDS of the warning have passed
// without a second one (the warning can go). Any may be null (no hold).
void hold_first_interrupt(bool (*during)(), void (*warn)(), void (*over)() = nullptr);

// What the emergency way out restores. The terminal: descriptor, modes as
// found, and the text that leaves the full screen.
void keep_terminal_for_emergency(int fd, const struct termios& found, const std::string& leave);
void forget_terminal_for_emergency();
// An open tty: modes as found, exclusive use given up.
void keep_tty_for_emergency(int fd, const struct termios& found);
void forget_tty_for_emergency(int fd);

// The signals handled here, for tests: a zero-terminated list.
const int* end_signal_list();
void end_signals_reset_for_tests();
// Moves the time of the last warning back by seconds, as if they had passed.
void end_signals_warned_ago_for_tests(int seconds);

} // namespace host
