// The program's entry for the port commands: --list-ports, --probe, and
// --batch with several ports (or --all-probed), which runs one child of
// this program per port.
#pragma once

#include "app/linux_options.h"

// Whether the options ask for one of these commands.
bool wants_ports_main(const linux_options& o);
// Runs it; the program's exit status.
// argv: the command line with the configuration file's words, which the
// children get as they are (and read no file of their own).
int ports_main(const linux_options& o, int argc, const char* const* argv);
