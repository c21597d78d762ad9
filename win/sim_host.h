// The simulated PC in a Windows console: virtual time follows the wall
// clock (times a speed), and the program really ends on exit or at a
// console end event. With no screen (--batch) it reads no key and draws
// nothing. Its UART's cable goes to a simulated card (--sim) or to a real
// COM port (win/com_bridge.h).
#pragma once

#include "sim/sim_machine.h"

namespace win {

class SimHost : public sim::SimMachine {
  public:
    explicit SimHost(double speed);
    ~SimHost() override;

    int key_peek() override;
    int key_take() override;
    void shutdown() override;
    [[noreturn]] void exit_program(int status) override;

  protected:
    void on_wall_pace() override;

  private:
    bool shut_ = false;
};

} // namespace win
