// The console's end events on Windows (Ctrl-C, Ctrl-Break, the window
// closed, logoff, shutdown), as the Linux build's end signals: noted by
// the console's control handler, which runs on a thread of its own, and
// acted on by the machine at its next platform call, so that the program
// ends through its usual way out (status 128 + the number below).
//
// The numbers are the POSIX signals the same acts send on Linux, so the
// exit statuses and the reports agree across the builds: Ctrl-C 2 (130),
// Ctrl-Break 3 (Ctrl-\ there, 131), the console closed, logoff, shutdown 1
// (the terminal gone, 129).
#pragma once

namespace win {

constexpr int END_INTERRUPT = 2;
constexpr int END_BREAK = 3;
constexpr int END_CLOSED = 1;

// The seconds a first Ctrl-C during a flash is held (as on Linux).
constexpr int HOLD_SECONDS = 5;

// Installs the control handler.
void catch_console_events();
// The event to act on now, or 0. A first Ctrl-C while hold_first_interrupt's
// test says so is not acted on: the warning runs instead, and only a second
// one within HOLD_SECONDS ends the program.
int pending_end_event();
// hook(event) runs once, the first time pending_end_event gives an event
// to act on.
void on_end_event(void (*hook)(int event));
// during: whether an interrupt now could do harm; warn: tells the
// operator; over: HOLD_SECONDS passed without a second one. Any may be null.
void hold_first_interrupt(bool (*during)(), void (*warn)(), void (*over)() = nullptr);

// What the control handler does with a console control code (CTRL_C_EVENT
// ...): true when it took it. For tests, which call it as the console
// would; it does not wait for the program to end.
bool take_control_code(unsigned long code);
// Tells the handler that the program is at its end: a close event that
// waits for it may return.
void console_events_program_ending();
void console_events_reset_for_tests();
// Moves the time of the last warning back by seconds.
void console_events_warned_ago_for_tests(int seconds);

} // namespace win
