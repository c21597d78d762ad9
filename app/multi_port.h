// Several ports at once: one child process per port, each this program in
// batch JSON mode on its own port (its own static state, lock and trace
// file), and this parent following them through their JSON events. On a
// terminal the parent redraws one row per port in place; otherwise the
// children's operator lines go out whole, one port's never cut into
// another's. The summary table comes at the end.
//
// SIGINT while a port is being written is asked about once (a warning
// line); the next one, or SIGINT when nothing is being written, tells every
// child to end (SIGINT, so each puts its tty and lock back). SIGTERM and
// SIGHUP are passed on at once. A child that has not ended 5 s after being
// told is killed and reported. A child ends with the parent, should the
// parent itself be killed.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "app/multi_view.h"

struct MultiPortRequest {
    // The program and the arguments every child gets; each child also gets
    // --batch --json --device=DEVICE (and --trace=FILE.PORT).
    std::vector<std::string> command;
    std::vector<std::string> devices;
    std::string trace;     // --trace=FILE of the parent, "" for none
    bool json = false;     // the children's events go out too
    std::string json_path; // into this file; "" for standard output
    int kill_after_ms = 5000;
    bool draw_in_place = false; // rows redrawn on a terminal (standard error)
    std::FILE* err = stderr;
};

// The trace file of one port: FILE.PORT, "/" in the port's name as "_".
std::string trace_path_for(const std::string& trace, const std::string& port);

// Runs every port to its end; the exit status of overall_exit. runs, when
// given, gets what became of each port.
int run_multi_port(const MultiPortRequest& request, std::vector<PortRun>* runs = nullptr);
