// Program entry: the usage text, or the tool on the chosen machine: the
// simulated PC with a simulated card (--sim), or the Linux host with its
// ttys behind the COM port addresses.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "app/batch.h"
#include "app/config_file.h"
#include "app/exit_status.h"
#include "app/flash_warning.h"
#include "app/history_print.h"
#include "app/line_trace.h"
#include "app/linux_options.h"
#include "app/options.h"
#include "app/pass_history.h"
#include "app/ports_main.h"
#include "app/report.h"
#include "app/startup.h"
#include "app/upgrade_loop.h"
#include "fw_version.h"
#include "history/store.h"
#include "host/com_ttys.h"
#include "host/curses_console.h"
#include "host/end_signals.h"
#include "host/host_machine.h"
#include "host/port_list.h"
#include "host/sim_terminal.h"
#include "host/standard_fds.h"
#include "line/timer.h"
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

// Ctrl-C while the card is being written: only a second one within a few
// seconds ends the program (app/flash_warning says so).
void hold_interrupt_during_flash() {
    host::hold_first_interrupt(flash_under_way, warn_flash_interrupt, flash_warning_over);
}

// What the screen said that must outlive it, told again on standard error
// once the terminal is back: the last tty error, reports not written
// whole, a flash interrupted.
std::string g_tty_error;
bool g_interrupted = false;
// What the history could not do, said once: on stderr at once in batch
// mode, once the terminal is back for the screen program.
std::string g_history_error;

void print_end_texts() {
    for (const std::string& text : {g_tty_error, report_exit_text(), g_history_error})
        if (!text.empty()) std::fprintf(stderr, "fwupgrade: %s\n", text.c_str());
    if (g_interrupted) std::fprintf(stderr, "fwupgrade: %s\n", INTERRUPTED_TEXT);
}

// A signal that ends the program while the card is being written: the
// outcome says so on every channel, the screen before it is given back.
void at_end_signal(int sig) {
    if (!flash_under_way()) {
        pass_history_cut(EXIT_SIGNAL_BASE + sig);
        return;
    }
    report_interrupted(EXIT_SIGNAL_BASE + sig);
    reason_line(INTERRUPTED_TEXT);
    g_interrupted = !report_batch();
}

// Reads the tool's own options on the screen; on an error the text stays a
// moment (not in batch mode, which has no one to read it), then the
// terminal is put back and the text goes to stderr.
bool start(pc::Machine& m, const linux_options& o) {
    const char* error = nullptr;
    if (start_program(static_cast<int>(o.rest.size()), o.rest.data(), &error) == 0) {
        if (o.no_file_check) file_check_on = 0;
        return true;
    }
    if (!o.batch) show_until_key(ERROR_SHOW_MS);
    m.shutdown();
    // The error, then the old usage text, as the option reader gave them.
    std::fprintf(stderr, "%s\n", error);
    print_usage(stderr);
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

bool sim_faults_ok(const std::string& list, std::string* error) {
    sim::CardFaults faults;
    return sim::parse_card_faults(list, faults, *error);
}

// The report's settings for this run; the event stream already opened.
report_config g_report;

// The port as the reports name it: the tty's name below /dev, "COMn" for
// the default ttys, "sim" on the simulated PC (or the card's --device name,
// as the multi-port parent gives it to each of its children).
void name_port(const linux_options& o) {
    if (o.sim) {
        g_report.port = g_report.path = o.device.empty() ? "sim" : o.device;
        return;
    }
    const int com = com_port >= 1 && com_port <= 4 ? com_port : 1;
    g_report.path = o.device.empty() ? "/dev/ttyS" + std::to_string(com - 1) : o.device;
    g_report.port = o.device.empty() ? "COM" + std::to_string(com_port) : o.device;
    if (g_report.port.rfind("/dev/", 0) == 0) g_report.port.erase(0, 5);
}

void tell_history(const std::string& text) {
    if (report_batch()) {
        report_say(text);
        return;
    }
    g_history_error = text;
}

// The tty's stable names, where udev knows it: its by-id link, the USB
// adapter's VID:PID and serial.
void stable_names(const std::string& path, pass_history_config& c) {
    std::error_code ec;
    const std::filesystem::path real = std::filesystem::canonical(path, ec);
    if (ec) return;
    std::string error;
    for (const host::PortInfo& p : host::serial_ports(host::udev_ttys(&error))) {
        if (std::filesystem::canonical(p.path, ec) != real || ec) continue;
        c.by_id = p.by_id;
        if (!p.vendor_id.empty()) c.usb_id = p.vendor_id + ":" + p.product_id;
        c.usb_serial = p.serial;
        return;
    }
}

// The history of this run's passes: the store the options name, and what
// each row says of the port and the machine.
void start_history(const linux_options& o) {
    skip_current_cards(o.skip_current);
    history_use(o.no_history             ? ""
                : o.history_path.empty() ? history_default_path()
                                         : o.history_path);
    pass_history_config c;
    char host[256] = "";
    if (gethostname(host, sizeof host - 1) == 0) c.host = host;
    c.port = g_report.port;
    c.path = g_report.path;
    if (!o.sim) stable_names(c.path, c);
    c.trace = o.trace_path;
    c.tell = tell_history;
    pass_history_begin(c);
}

// A run ended by a signal still ends its event stream; the trace is
// closed with everything in it.
void at_program_end() {
    if (const int sig = host::pending_end_signal()) report_end(EXIT_SIGNAL_BASE + sig);
    line_trace_stop();
}

// The upgrade passes: unattended, or on the screen with the events beside.
[[noreturn]] void run_passes(const linux_options& o) {
    name_port(o);
    if (!o.trace_path.empty()) {
        std::string error;
        if (line_trace_start(o.trace_path, g_report.path, &error) != 0) {
            pc::Machine::current().shutdown();
            std::fprintf(stderr, "fwupgrade: --trace=%s: %s\n", o.trace_path.c_str(),
                         error.c_str());
            std::exit(EXIT_REFUSED);
        }
    }
    start_history(o);
    if (o.batch) batch_run(g_report);
    report_begin(g_report);
    upgrade_loop();
}

// Opens the event stream; false with the reason on stderr.
bool open_events(const linux_options& o) {
    g_report.batch = o.batch;
    g_report.err_is_tty = isatty(2) == 1;
    g_report.err_columns = [](int fd) {
        winsize ws{};
        return ioctl(fd, TIOCGWINSZ, &ws) == 0 ? static_cast<int>(ws.ws_col) : 0;
    };
    if (!o.json) return true;
    if (o.json_path.empty()) {
        g_report.json_fd = 1;
        return true;
    }
    g_report.json_name = "the JSON file";
    g_report.json_fd = open(o.json_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (g_report.json_fd >= 0) return true;
    std::fprintf(stderr, "fwupgrade: --json=%s: %s\n", o.json_path.c_str(), std::strerror(errno));
    return false;
}

int run_sim(host::CursesConsole* console, const linux_options& o, const sim::CardFaults& faults,
            const std::vector<sim::PnpSerialId>& ids) {
    host::SimTerminal machine(console, o.sim_speed);
    if (!start(machine, o)) return EXIT_REFUSED;
    sim::SimPcConfig c;
    c.card_type = o.sim_family ? o.sim_family : (saction >= 1 && saction <= 4 ? saction : 2);
    c.com_port = com_port >= 1 && com_port <= 4 ? com_port : 2;
    c.irq = com_irq;
    c.faults = faults;
    c.pnp_ids = ids;
    sim::SimPc pc(machine, c);
    if (!o.sim_family) follow_type_with_card(pc);
    hold_interrupt_during_flash();
    run_passes(o);
}

int run_host(host::CursesConsole* console, const linux_options& o) {
    host::HostMachine machine(console);
    // The program's own count on channel 0, as on a bare PC: the timer's
    // readings then never step back. The host's count is taken from its
    // clock at each latch, its tick word and request when the machine
    // serves them, and on a loaded host a reading fell back a tick now and
    // then, cutting an answer short. Nothing is left to put back at the
    // end: the host has no BIOS that counts on channel 0.
    init_timer();
    if (!start(machine, o)) return EXIT_REFUSED;
    host::ComTtys ttys(
        machine, o.device, [] { return static_cast<int>(com_irq); },
        [](const std::string& e) {
            g_tty_error = e;
            note_pass_reason(e.c_str());
            Low_Message(e.c_str(), STATUS_ATTR, STATUS_LINE);
        },
        // A stale lock file taken over: told, and no reason for the pass.
        [](const std::string& notice) {
            report_say(notice);
            reason_line(notice.c_str());
        });
    hold_interrupt_during_flash();
    run_passes(o);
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
    host::hold_standard_fds();
    if (wants_usage(argc, argv)) {
        print_usage(stdout);
        return 0;
    }
    // The bench's defaults first, the command line after them.
    std::vector<std::string> words;
    std::string config_read, config_error;
    if (command_line_with_config(argc, argv, words, &config_read, &config_error) != 0) {
        std::fprintf(stderr, "fwupgrade: %s (see --help)\n", config_error.c_str());
        return EXIT_REFUSED;
    }
    std::vector<const char*> args;
    for (const std::string& w : words)
        args.push_back(w.c_str());
    const int nargs = static_cast<int>(args.size());
    args.push_back(nullptr);
    linux_options o;
    if (read_linux_options(nargs, args.data(), o, sim_faults_ok) != 0) {
        const std::string also = config_read.empty() ? "" : ", with the words of " + config_read;
        std::fprintf(stderr, "fwupgrade: %s (see --help%s)\n", o.error.c_str(), also.c_str());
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
    if (o.history) {
        winsize ws{};
        const int columns =
            isatty(1) == 1 && ioctl(1, TIOCGWINSZ, &ws) == 0 ? static_cast<int>(ws.ws_col) : 0;
        return history_main(o, stdout, stderr, columns);
    }
    if (wants_ports_main(o)) return ports_main(o, nargs, args.data());
    // A word no keyword takes was ignored, and the run went on with the
    // defaults it stood for (TPYE=2 ran TYPE 1's script): refused first.
    if (words_refused(o, stderr)) return EXIT_REFUSED;
    sim::CardFaults faults;
    std::vector<sim::PnpSerialId> ids;
    if (o.sim) {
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
    }

    if (const std::string own = own_terminal_device(o.device); !own.empty()) {
        std::fprintf(stderr,
                     "fwupgrade: --device=%s is the terminal this program runs in; name the "
                     "modem's tty (see --help)\n",
                     own.c_str());
        return EXIT_REFUSED;
    }
    if (!o.batch && isatty(0) != 1) {
        std::fprintf(stderr,
                     "fwupgrade: standard input is not a terminal: use --batch for unattended "
                     "runs (see --help)\n");
        return EXIT_REFUSED;
    }
    if (!open_events(o)) return EXIT_REFUSED;
    std::atexit(at_program_end);
    std::atexit(print_end_texts);
    host::on_end_signal(at_end_signal);
    report_trace_by(line_trace_ok);

    // Batch mode draws nothing and reads no key: no terminal is needed.
    host::CursesConsole console;
    host::CursesConsole* screen = o.batch ? nullptr : &console;
    if (screen && !console.start()) {
        std::fprintf(stderr, "fwupgrade: %s\n", console.error().c_str());
        return 1;
    }
    if (!screen) host::catch_end_signals();
    try {
        return o.sim ? run_sim(screen, o, faults, ids) : run_host(screen, o);
    } catch (const std::exception& e) {
        if (screen) console.restore();
        std::fprintf(stderr, "fwupgrade: %s\n", e.what());
        return 1;
    }
}
