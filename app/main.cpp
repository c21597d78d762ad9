// Program entry: the usage text, or the tool on the chosen machine: the
// simulated PC with a simulated card (--sim), or the Linux host with its
// ttys behind the COM port addresses.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <thread>

#include "app/linux_options.h"
#include "app/options.h"
#include "app/ports_main.h"
#include "app/startup.h"
#include "app/upgrade_loop.h"
#include "fw_version.h"
#include "host/com_ttys.h"
#include "host/curses_console.h"
#include "host/end_signals.h"
#include "host/host_machine.h"
#include "host/sim_terminal.h"
#include "platform/platform.h"
#include "screens/main_screen.h"
#include "settings/settings.h"
#include "sim/modem_fault_names.h"
#include "sim/pc_assembly.h"

namespace {

// How long an option error stays on the status line when no key is pressed.
constexpr unsigned ERROR_SHOW_MS = 3000;

// The operator's reading time: wall-clock time on every machine, whatever
// the simulated PC's speed.
void show_until_key(unsigned ms) {
    using clock = std::chrono::steady_clock;
    const clock::time_point end = clock::now() + std::chrono::milliseconds(ms);
    while (clock::now() < end && bioskey(1) == 0) {
        delay(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (bioskey(1) != 0) bioskey(0);
}

// Ctrl-C while the card is being written: warned on row 23, and only a
// second one within a few seconds ends the program.
void warn_flash_interrupt() {
    reason_line("The modem is being written: ending now can leave it without firmware. "
                "Ctrl-C again within 5 s ends.");
}

void hold_interrupt_during_flash() {
    host::hold_first_interrupt(flash_under_way, warn_flash_interrupt);
}

// The last tty error, told again on standard error once the terminal is
// back, so that it outlives the screen.
std::string g_tty_error;

void print_tty_error() {
    if (!g_tty_error.empty()) std::fprintf(stderr, "fwupgrade: %s\n", g_tty_error.c_str());
}

// Reads the tool's own options on the screen; on an error the text stays a
// moment, then the terminal is put back and the text goes to stderr.
bool start(pc::Machine& m, const linux_options& o) {
    const char* error = nullptr;
    if (start_program(static_cast<int>(o.rest.size()), o.rest.data(), &error) == 0) return true;
    show_until_key(ERROR_SHOW_MS);
    m.shutdown();
    std::fprintf(stderr, "%s\n", error);
    return false;
}

// The demo's card is of the family each pass runs: the TYPE chosen on
// that pass's screen (or forced by TAVO).
sim::SimPc* g_demo_pc = nullptr;

void use_card_of_pass_type() {
    if (g_demo_pc && saction >= 1 && saction <= 4) g_demo_pc->use_card_type(saction);
}

void follow_type_with_card(sim::SimPc& pc) {
    g_demo_pc = &pc;
    before_modem_work(use_card_of_pass_type);
}

int run_sim(host::CursesConsole& console, const linux_options& o, const sim::CardFaults& faults,
            const std::vector<sim::PnpSerialId>& ids) {
    host::SimTerminal machine(&console, o.sim_speed);
    if (!start(machine, o)) return 1;
    sim::SimPcConfig c;
    c.card_type = o.sim_family ? o.sim_family : (saction >= 1 && saction <= 4 ? saction : 2);
    c.com_port = com_port >= 1 && com_port <= 4 ? com_port : 2;
    c.irq = com_irq;
    c.faults = faults;
    c.pnp_ids = ids;
    sim::SimPc pc(machine, c);
    if (!o.sim_family) follow_type_with_card(pc);
    hold_interrupt_during_flash();
    upgrade_loop();
}

int run_host(host::CursesConsole& console, const linux_options& o) {
    host::HostMachine machine(&console);
    if (!start(machine, o)) return 1;
    std::atexit(print_tty_error);
    host::ComTtys ttys(
        machine, o.device, [] { return static_cast<int>(com_irq); },
        [](const std::string& e) {
            g_tty_error = e;
            note_pass_reason(e.c_str());
            Low_Message(e.c_str(), STATUS_ATTR, STATUS_LINE);
        });
    hold_interrupt_during_flash();
    upgrade_loop();
}

// The first of the --device paths (comma-separated) that is the program's
// own terminal, or "".
std::string own_terminal_device(const std::string& devices) {
    size_t from = 0;
    while (from <= devices.size() && !devices.empty()) {
        const size_t comma = devices.find(',', from);
        const std::string path = devices.substr(from, comma - from);
        if (!path.empty() && host::is_own_terminal(path)) return path;
        if (comma == std::string::npos) break;
        from = comma + 1;
    }
    return "";
}

} // namespace

int main(int argc, char** argv) {
    if (wants_usage(argc, argv)) {
        print_usage(stdout);
        return 0;
    }
    linux_options o;
    if (read_linux_options(argc, argv, o) != 0) {
        std::fprintf(stderr, "fwupgrade: %s (see --help)\n", o.error.c_str());
        return 2;
    }
    if (o.version) {
        std::printf("fwupgrade %s\n", FW_VERSION);
        return 0;
    }
    if (o.help) {
        print_usage(stdout);
        print_linux_usage(stdout);
        return 0;
    }
    if (wants_ports_main(o)) return ports_main(o, argc, argv);
    sim::CardFaults faults;
    std::vector<sim::PnpSerialId> ids;
    if (o.sim) {
        std::string error;
        if (!sim::parse_card_faults(o.sim_faults, faults, error)) {
            std::fprintf(stderr, "fwupgrade: %s (see --help)\n", error.c_str());
            return 2;
        }
        for (const std::string& text : o.sim_pnp) {
            sim::PnpSerialId id{};
            sim::parse_pnp_id(text, id);
            ids.push_back(id);
        }
    }

    if (const std::string own = own_terminal_device(o.device); !own.empty()) {
        std::fprintf(stderr,
                     "fwupgrade: --device=%s is the terminal this program runs in; name the "
                     "modem's tty (see --help)\n",
                     own.c_str());
        return 2;
    }
    host::CursesConsole console;
    if (!console.start()) {
        std::fprintf(stderr, "fwupgrade: %s\n", console.error().c_str());
        return 1;
    }
    try {
        return o.sim ? run_sim(console, o, faults, ids) : run_host(console, o);
    } catch (const std::exception& e) {
        console.restore();
        std::fprintf(stderr, "fwupgrade: %s\n", e.what());
        return 1;
    }
}
