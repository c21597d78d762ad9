// The signals that ask the program to end (SIGINT, SIGTERM, SIGHUP): noted
// by a handler, acted on by the host machine at its next platform call, so
// that the terminal and the ttys are put back before the end.
#pragma once

namespace host {

void catch_end_signals();
void default_end_signals();
// The signal noted, or 0.
int pending_end_signal();

} // namespace host
