/*
 * Runs the simulated machine at wall-clock pace and ends the process when a pace step or key peek
 * finds a console end event.
 */
#include "win/sim_host.h"

#include <cstdlib>

#include "win/console_events.h"

namespace win {

SimHost::SimHost(double speed) {
    lock_to_wall(speed);
}

SimHost::~SimHost() {
    shutdown();
}

void SimHost::on_wall_pace() {
    // Ctrl-C is event 2, so the status is 130.
    if (const int event = pending_end_event()) exit_program(128 + event);
}

int SimHost::key_peek() {
    on_wall_pace();
    return 0;
}

int SimHost::key_take() {
    // No keyboard: nothing will ever come.
    SimHost::exit_program(1);
}

void SimHost::shutdown() {
    shut_ = true;
}

void SimHost::exit_program(int status) {
    shutdown();
    console_events_program_ending();
    std::exit(status);
}

} // namespace win
