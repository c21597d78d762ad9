// Program entry on Windows: the usage text, or the tool on the simulated PC
// with a simulated card (--sim) or with a real COM port at the end of its
// UART's cable. The options, the batch mode, the reports and the exit
// statuses are the Linux build's (app/).
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "app/batch.h"
#include "app/exit_status.h"
#include "app/flash_warning.h"
#include "app/line_trace.h"
#include "app/linux_options.h"
#include "app/options.h"
#include "app/report.h"
#include "app/startup.h"
#include "app/upgrade_loop.h"
#include "fw_version.h"
#include "screens/main_screen.h"
#include "settings/settings.h"
#include "sim/modem_fault_names.h"
#include "sim/pc_assembly.h"
#include "sim/serial_line.h"
#include "sim/uart.h"
#include "win/com_bridge.h"
#include "win/console_events.h"
#include "win/sim_host.h"

namespace {

bool sim_faults_ok(const std::string& list, std::string* error) {
    sim::CardFaults faults;
    return sim::parse_card_faults(list, faults, *error);
}

report_config g_report;

// A console end event while the card is being written: the outcome says so.
void at_end_event(int event) {
    if (!flash_under_way()) return;
    report_interrupted(EXIT_SIGNAL_BASE + event);
    reason_line(INTERRUPTED_TEXT);
}

void at_program_end() {
    if (const int event = win::pending_end_event()) report_end(EXIT_SIGNAL_BASE + event);
    line_trace_stop();
    win::console_events_program_ending();
}

void print_end_texts() {
    if (!report_exit_text().empty())
        std::fprintf(stderr, "fwupgrade: %s\n", report_exit_text().c_str());
}

int console_columns(int fd) {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    const HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    if (h == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(h, &info)) return 0;
    return info.srWindow.Right - info.srWindow.Left + 1;
}

bool open_events(const linux_options& o) {
    g_report.batch = o.batch;
    g_report.err_is_tty = _isatty(2) != 0;
    g_report.err_columns = console_columns;
    if (!o.json) return true;
    if (o.json_path.empty()) {
        // One LF a line, as on Linux.
        _setmode(1, _O_BINARY);
        g_report.json_fd = 1;
        return true;
    }
    g_report.json_name = "the JSON file";
    g_report.json_fd =
        _open(o.json_path.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY | _O_NOINHERIT,
              _S_IREAD | _S_IWRITE);
    if (g_report.json_fd >= 0) return true;
    std::fprintf(stderr, "fwupgrade: --json=%s: %s\n", o.json_path.c_str(), std::strerror(errno));
    return false;
}

sim::SimPc* g_demo_pc = nullptr;

void use_card_of_pass_type() {
    if (g_demo_pc && saction >= 1 && saction <= 4) g_demo_pc->use_card_type(saction);
}

// The port as the reports name it: "sim", or the COM name.
std::string g_port_name;

[[noreturn]] void run_passes(const linux_options& o) {
    g_report.port = g_report.path = g_port_name;
    if (!o.trace_path.empty()) {
        std::string error;
        if (line_trace_start(o.trace_path, g_report.path, &error) != 0) {
            std::fprintf(stderr, "fwupgrade: --trace=%s: %s\n", o.trace_path.c_str(),
                         error.c_str());
            std::exit(EXIT_REFUSED);
        }
    }
    if (o.batch) batch_run(g_report);
    report_begin(g_report);
    upgrade_loop();
}

// Reads the tool's own options; false with the error and the usage on stderr.
bool start(const linux_options& o) {
    const char* error = nullptr;
    if (start_program(static_cast<int>(o.rest.size()), o.rest.data(), &error) != 0) {
        std::fprintf(stderr, "%s\n", error);
        print_usage(stderr);
        return false;
    }
    if (o.no_file_check) file_check_on = 0;
    return true;
}

int run_sim(const linux_options& o, const sim::CardFaults& faults,
            const std::vector<sim::PnpSerialId>& ids) {
    win::SimHost machine(o.sim_speed);
    if (!start(o)) return EXIT_REFUSED;
    g_port_name = o.device.empty() ? "sim" : o.device;
    sim::SimPcConfig c;
    c.card_type = o.sim_family ? o.sim_family : (saction >= 1 && saction <= 4 ? saction : 2);
    c.com_port = com_port >= 1 && com_port <= 4 ? com_port : 2;
    c.irq = com_irq;
    c.faults = faults;
    c.pnp_ids = ids;
    sim::SimPc pc(machine, c);
    if (!o.sim_family) {
        g_demo_pc = &pc;
        before_modem_work(use_card_of_pass_type);
    }
    win::hold_first_interrupt(flash_under_way, warn_flash_interrupt, flash_warning_over);
    run_passes(o);
}

// The port's UART at the COM address and line the options chose, its
// cable to the COM port named by --device (COMn of COM= without one).
int run_port(const linux_options& o) {
    win::SimHost machine(1.0);
    if (!start(o)) return EXIT_REFUSED;
    const int com = com_port >= 1 && com_port <= 4 ? com_port : 1;
    g_port_name = o.device.empty() ? "COM" + std::to_string(com) : o.device;
    sim::SerialLine line(machine);
    sim::Uart uart(machine, sim::UartKind::U16550A, sim::com_base(com), com_irq);
    uart.connect(line);
    win::ComBridge bridge(line, uart);
    if (!bridge.open(g_port_name)) {
        const std::string e = g_port_name + ": " + bridge.error();
        std::fprintf(stderr, "fwupgrade: %s\n", e.c_str());
        return EXIT_NO_PORT;
    }
    win::hold_first_interrupt(flash_under_way, warn_flash_interrupt, flash_warning_over);
    run_passes(o);
}

} // namespace

int main(int argc, char** argv) {
    if (wants_usage(argc, argv)) {
        print_usage(stdout);
        return 0;
    }
    linux_options o;
    if (read_linux_options(argc, argv, o, sim_faults_ok) != 0) {
        std::fprintf(stderr, "fwupgrade: %s (see --help)\n", o.error.c_str());
        return EXIT_REFUSED;
    }
    if (o.version) {
        std::printf("fwupgrade %s\n", FW_VERSION);
        return 0;
    }
    if (o.help) {
        print_help(stdout);
        std::fputs(EXIT_STATUS_TABLE, stdout);
        return 0;
    }
    if (words_refused(o, stderr)) return EXIT_REFUSED;
    // What this build cannot do yet is refused, never half done: the
    // ports' listing and probing, several ports, and the screen program.
    if (o.history || o.skip_current) {
        std::fprintf(stderr, "fwupgrade: this Windows build keeps no history of passes yet "
                             "(--history, --skip-current)\n");
        return EXIT_REFUSED;
    }
    if (o.list_ports || o.probe || o.station || o.devices.size() > 1) {
        std::fprintf(stderr, "fwupgrade: this Windows build does not list, probe, run several "
                             "ports or a station yet\n");
        return EXIT_REFUSED;
    }
    if (!o.batch) {
        std::fprintf(stderr, "fwupgrade: this Windows build has no screen yet: use --batch "
                             "(see --help)\n");
        return EXIT_REFUSED;
    }
    sim::CardFaults faults;
    std::vector<sim::PnpSerialId> ids;
    std::string error;
    if (!sim::parse_card_faults(o.sim_faults, faults, error)) {
        std::fprintf(stderr, "fwupgrade: %s (see --help)\n", error.c_str());
        return EXIT_REFUSED;
    }
    for (const std::string& text : o.sim_pnp) {
        sim::PnpSerialId id{};
        sim::parse_pnp_id(text, id);
        ids.push_back(id);
    }
    if (!open_events(o)) return EXIT_REFUSED;
    std::atexit(at_program_end);
    std::atexit(print_end_texts);
    win::on_end_event(at_end_event);
    win::catch_console_events();
    report_trace_by(line_trace_ok);
    try {
        return o.sim ? run_sim(o, faults, ids) : run_port(o);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "fwupgrade: %s\n", e.what());
        return 1;
    }
}
