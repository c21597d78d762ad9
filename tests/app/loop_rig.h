// The whole program on the simulated PC for tests: every module reset, a
// simulated PC with its card, the command line read as main reads it, and
// the upgrade loop run until the program ends (the machine's exit then
// comes back as a status).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/settings.h"
#include "app/startup.h"
#include "app/upgrade_loop.h"
#include "line/modeme.h"
#include "modem/modem.h"
#include "platform/machine.h"
#include "pnp/pnp.h"
#include "screens/kit.h"
#include "screens/main_screen.h"
#include "screens/param_screen.h"
#include "screens/pickers.h"
#include "serial/serial.h"
#include "sim/pc_assembly.h"
#include "sim/sim_machine.h"

struct LoopRig {
    sim::SimMachine m;
    std::unique_ptr<sim::SimPc> pc;
    int exit_status = -1;

    LoopRig() {
        settings_reset_for_tests();
        kit_reset_for_tests();
        main_screen_reset_for_tests();
        param_screen_reset_for_tests();
        pickers_reset_for_tests();
        serial_reset_for_tests();
        modeme_reset_for_tests();
        modem_reset_for_tests();
        pnp_reset_for_tests();
        upgrade_loop_reset_for_tests();
    }

    // Builds the screen and reads the arguments (argv[0] is added); 0 when
    // they were read.
    int start(const std::vector<std::string>& args) {
        std::vector<const char*> argv{"fwupgrade"};
        for (const std::string& a : args)
            argv.push_back(a.c_str());
        const char* error = nullptr;
        return start_program(static_cast<int>(argv.size()), argv.data(), &error);
    }

    // The simulated PC behind the ports; call after start() when the card
    // is to sit where the command line put the COM port.
    sim::SimPc& add_pc(const sim::SimPcConfig& c) {
        pc = std::make_unique<sim::SimPc>(m, c);
        return *pc;
    }

    // Runs the loop until the program ends; the exit status, or -1 when
    // the key script ran out first (the loop was waiting for the operator).
    int run() {
        try {
            upgrade_loop();
        } catch (const pc::ProgramExit& e) {
            exit_status = e.status;
        } catch (const sim::KeyScriptEnd&) {
            exit_status = -1;
        }
        return exit_status;
    }

    // Everything that was ever written on the status line is not kept; the
    // rows as they stand now:
    std::string row(int r) const { return m.row_text(r); }
    std::string screen() const {
        std::string s;
        for (int r = 0; r < 25; ++r)
            s += m.row_text(r) + "\n";
        return s;
    }
};
