// The simulated PC shown in the real terminal, for the demo: virtual time
// follows the wall clock (times a speed), the screen is drawn on the
// console, keys come from it, and the program really ends on exit.
#pragma once

#include <cstdint>
#include <deque>

#include "host/console.h"
#include "sim/sim_machine.h"

namespace host {

class SimTerminal : public sim::SimMachine {
  public:
    SimTerminal(Console* console, double speed);
    ~SimTerminal() override;

    int key_peek() override;
    int key_take() override;
    void tone(unsigned hz) override;
    void shutdown() override;
    [[noreturn]] void exit_program(int status) override;

  protected:
    void on_wall_pace() override;

  private:
    void pump();
    void draw();
    Console* console_;
    double speed_;
    std::deque<int> keys_;
    uint64_t last_draw_wall_ = 0;
    uint64_t last_pump_ns_ = 0;
    unsigned tone_hz_ = 0;
    bool shut_ = false;
};

} // namespace host
