// libs: fw_host fw_modem
// CPU used by the host machine, in this process, while the tool's own
// driver and upload code talk to a card that modemsim serves on a pty, each
// figure beside a reference measured in the same run:
//   - a 60,000-poll budget on a silent tty: its wall time against 60 ms
//     (goal: within 5 %);
//   - a 10 s wait for an answer from a silent card: CPU over wall (goal:
//     under 2 % of a core);
//   - a streamed and a paced upload of 128 KiB of Intel HEX records to a
//     card in its boot loader: CPU seconds per MiB and line use, against
//     `ascii-xfr -s` (minicom's) and `pv -L 11520` sending the same file
//     into the same kind of card at the same line rate (goals: at most 2x
//     ascii-xfr and 10x pv; line use at least 0.99, from the upload's start
//     to the card's answer to the end record, less the card's check of its
//     flash; CPU under 2 % of wall); the references run before and
//     after the uploads, and the ratios are to their means;
//   - a tty that vanishes mid-upload: CPU over wall until the upload gives
//     up (goal: under 2 %);
//   - the other phases of an upgrade of a TYPE 1 card: the attach (wake,
//     probe, identification) and the card's programming (the erase before
//     the records, the check after the end record): CPU over wall (goal:
//     under 2 %).
// Each phase of the tool also prints what the host machine did a second
// (platform calls, clock readings, ppoll() wakes, tty system calls, context
// switches: its own waits + preemptions).
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/com_ttys.h"
#include "host/host_machine.h"
#include "line/modeme.h"
#include "modem/attach.h"
#include "modem/upload.h"
#include "serial/serial.h"
#include "settings/settings.h"
#include "tests/support/modemsim_card.h"
#include "tests/support/silent_console.h"

namespace {

constexpr size_t UPLOAD_BYTES = 128 * 1024;
constexpr double LINE_BYTES_PER_S = 11520.0;
// The card checks its flash for 100 ms after the end record before it
// answers: no time of the line's, so line use leaves it out.
constexpr double CARD_CHECK_S = 0.1;

// Wall time by the host's clock (the host machine's own leaves stalls out).
double wall_seconds() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double seconds(const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

double cpu_seconds(int who = RUSAGE_SELF) {
    rusage u{};
    getrusage(who, &u);
    return seconds(u.ru_utime) + seconds(u.ru_stime);
}

double user_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return seconds(u.ru_utime);
}

std::string build_dir() {
    char exe[4096] = {};
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    std::string p = n > 0 ? std::string(exe, static_cast<size_t>(n)) : std::string("./x");
    p = p.substr(0, p.rfind('/')); // bench/
    return p.substr(0, p.rfind('/'));
}

// The driver's slot 2 on COM2 at 115,200 bit/s 8N1, as an attach opens it.
void open_slot() {
    set_ADDRESS(2, 0x2F8);
    set_IRQ(2, 3);
    initport(2);
    set_DTR(2, 1, 0);
    setbaud(2, 1, 3);
}

void budget_on_silent_tty(host::HostMachine& m) {
    shell::ModemsimCard card;
    if (!card.start(build_dir(), "--family=2 --fault=silent")) {
        std::printf("modemsim did not start\n");
        return;
    }
    host::ComTtys ttys(
        m, card.pty(), [] { return 3; }, nullptr);
    open_slot();
    std::vector<double> ms;
    for (int k = 0; k < 5; ++k) {
        const double t0 = wall_seconds();
        rcvchtime(2, 60000, 0);
        ms.push_back((wall_seconds() - t0) * 1000.0);
    }
    std::sort(ms.begin(), ms.end());
    std::printf(
        "%-34s median of 5 %.2f ms (%.2f .. %.2f)  ratio to 60 ms %.4f  (goal 0.95 .. 1.05)\n",
        "60,000-poll budget, silent tty", ms[2], ms[0], ms[4], ms[2] / 60.0);
    deinitport(2);
}

void wait_for_answer(host::HostMachine& m) {
    shell::ModemsimCard card;
    if (!card.start(build_dir(), "--family=2 --fault=silent")) {
        std::printf("modemsim did not start\n");
        return;
    }
    host::ComTtys ttys(
        m, card.pty(), [] { return 3; }, nullptr);
    open_slot();
    sendtomodem(2, "ATI3^");
    const double c0 = cpu_seconds();
    const double t0 = wall_seconds();
    getmdmresp(2, 10, 0); // the silent card lets it run its 10 s
    const double wall = wall_seconds() - t0;
    const double cpu = cpu_seconds() - c0;
    std::printf("%-34s wall %6.2f s  cpu %.3f s  cpu/wall %5.2f %%  (goal < 2 %%)\n",
                "10 s wait for an answer", wall, cpu, 100.0 * cpu / wall);
    deinitport(2);
}

// Data records of 16 bytes from 0x1000 on, then an end record.
std::string hex_file(size_t bytes) {
    std::string s;
    unsigned addr = 0x1000;
    while (s.size() + 13 < bytes) {
        char line[64];
        unsigned sum = 0x10 + (addr >> 8 & 0xFF) + (addr & 0xFF);
        int n = std::snprintf(line, sizeof line, ":10%04X00", addr & 0xFFFF);
        for (int i = 0; i < 16; ++i) {
            const unsigned b = (addr + static_cast<unsigned>(i) * 7) & 0xFF;
            sum += b;
            n += std::snprintf(line + n, sizeof line - static_cast<size_t>(n), "%02X", b);
        }
        std::snprintf(line + n, sizeof line - static_cast<size_t>(n), "%02X\n",
                      (0x100 - sum) & 0xFF);
        s += line;
        addr = (addr + 16) & 0xFFFF;
        if (addr < 0x1000) addr = 0x1000;
    }
    return s + ":00000001FF\n";
}

// Bytes the streamed upload puts on the line: each word, CR and LF.
size_t line_bytes(const std::string& file) {
    size_t n = 0;
    for (char c : file)
        n += c == '\n' ? 2 : 1;
    return n;
}

// What the host machine and its ttys did over a phase, a second.
struct Rates {
    double calls = 0, clock_reads = 0, ppolls = 0, tty_syscalls = 0;
    double waits = 0, preempted = 0; // context switches: the process's own, forced
    bool known = false;
};

struct Counted {
    host::HostMachine::Counts m;
    host::TtyPort::Counts tty;
    long waits = 0, preempted = 0;
};

Counted counted(const host::HostMachine& m, const host::ComTtys& ttys) {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return Counted{m.counts(), ttys.tty_counts(), u.ru_nvcsw, u.ru_nivcsw};
}

Rates rates(const Counted& a, const Counted& b, double wall) {
    Rates r;
    r.calls = static_cast<double>(b.m.calls - a.m.calls) / wall;
    r.clock_reads = static_cast<double>(b.m.clock_reads - a.m.clock_reads) / wall;
    r.ppolls = static_cast<double>(b.m.ppolls - a.m.ppolls) / wall;
    r.tty_syscalls = static_cast<double>(b.tty.reads + b.tty.writes + b.tty.ioctls + b.tty.polls -
                                         a.tty.reads - a.tty.writes - a.tty.ioctls - a.tty.polls) /
                     wall;
    r.waits = static_cast<double>(b.waits - a.waits) / wall;
    r.preempted = static_cast<double>(b.preempted - a.preempted) / wall;
    r.known = true;
    return r;
}

void print_rates(const Rates& r) {
    if (!r.known) return;
    std::printf("%-34s a second: %.0f platform calls, %.0f clock reads, "
                "%.0f ppoll, %.0f tty syscalls, %.0f + %.0f context switches\n",
                "", r.calls, r.clock_reads, r.ppolls, r.tty_syscalls, r.waits, r.preempted);
}

struct Transfer {
    double cpu_per_mib = 0;
    double line_use = 0;
    double cpu_over_wall = 0;
    double user_share = -1; // of the CPU, in user mode (the tool's own uploads)
    bool ok = false;
    Rates rates;
};

void print_transfer(const char* what, const Transfer& t) {
    std::printf("%-34s %s %.3f cpu s/MiB  line use %.4f  cpu/wall %5.2f %%", what,
                t.ok ? "" : "(FAILED)", t.cpu_per_mib, t.line_use, 100.0 * t.cpu_over_wall);
    if (t.user_share >= 0) std::printf("  user %.0f %%", 100.0 * t.user_share);
    std::printf("\n");
    print_rates(t.rates);
}

// CPU over wall of one phase, and what the machine did a second.
struct Phase {
    double wall = 0, cpu = 0;
    Rates rates;
    bool ok = false;
};

void print_phase(const char* what, const Phase& p) {
    std::printf("%-34s %s wall %6.2f s  cpu %.3f s  cpu/wall %5.2f %%  (goal < 2 %%)\n", what,
                p.ok ? "" : "(FAILED)", p.wall, p.cpu, p.wall > 0 ? 100.0 * p.cpu / p.wall : 0.0);
    print_rates(p.rates);
}

template <typename F> Phase measure(host::HostMachine& m, const host::ComTtys& ttys, F&& phase) {
    Phase p;
    const Counted n0 = counted(m, ttys);
    const double c0 = cpu_seconds();
    const double t0 = wall_seconds();
    p.ok = phase();
    p.wall = wall_seconds() - t0;
    p.cpu = cpu_seconds() - c0;
    p.rates = rates(n0, counted(m, ttys), p.wall);
    return p;
}

// The attach of an upgrade: the card woken and probed, its identification
// read, as the upgrade loop's pass begins.
Phase attach_phase(host::HostMachine& m) {
    shell::ModemsimCard card;
    if (!card.start(build_dir(), "--family=1")) {
        std::printf("modemsim did not start\n");
        return {};
    }
    host::ComTtys ttys(
        m, card.pty(), [] { return 3; }, nullptr);
    set_ADDRESS(2, 0x2F8);
    set_IRQ(2, 3);
    const Phase p = measure(m, ttys, [] {
        if (open_modem(2) != ATTACH_OK) return false;
        check_modem(ID_BEFORE);
        return true;
    });
    close_modem(2);
    return p;
}

// The card's programming, which the tool waits through: the erase after
// AT{A} until its HEX> prompt, and the check of the flash after the end
// record (made 1.5 s long) until its Boot> prompt.
Phase programming_phase(host::HostMachine& m) {
    shell::ModemsimCard card;
    if (!card.start(build_dir(), "--family=1 --fault=boot,confirm-late=1500")) {
        std::printf("modemsim did not start\n");
        return {};
    }
    host::ComTtys ttys(
        m, card.pty(), [] { return 3; }, nullptr);
    open_slot();
    const Phase p = measure(m, ttys, [] {
        sendtomodem(2, "AT{A}^");
        if (c_waits(2, "HEX>", 0, 5) != 0) return false;
        sendtomodem(2, ":00000001FF^");
        return c_waits(2, "Boot>", 0, 5) == 0;
    });
    deinitport(2);
    return p;
}

// The tool's own upload to a card in its boot loader: the streamed (TYPE 1)
// or the paced protocol (TYPE 2). kill_after > 0: the card's end vanishes
// that many seconds in, and the upload runs on to its failure.
Transfer tool_upload(host::HostMachine& m, const std::string& path, const std::string& file,
                     bool paced, double kill_after = 0) {
    Transfer t;
    shell::ModemsimCard card;
    if (!card.start(build_dir(), "--family=1 --fault=boot")) {
        std::printf("modemsim did not start\n");
        return t;
    }
    host::ComTtys ttys(
        m, card.pty(), [] { return 3; }, nullptr);
    open_slot();
    sendtomodem(2, "AT{A}^");
    if (c_waits(2, "HEX>", 0, 5) != 0) {
        std::printf("the card gave no HEX> prompt\n");
        deinitport(2);
        return t;
    }
    pid_t killer = -1;
    if (kill_after > 0) {
        killer = fork();
        if (killer == 0) {
            usleep(static_cast<useconds_t>(kill_after * 1e6));
            kill(card.pid(), SIGKILL);
            _exit(0);
        }
    }
    const Counted n0 = counted(m, ttys);
    const double c0 = cpu_seconds();
    const double u0 = user_seconds();
    const double t0 = wall_seconds();
    const int r = paced ? upload2(path.c_str()) : upload(path.c_str());
    // The last bytes leave the ring and the card answers the end record.
    const int end = kill_after > 0 ? 0 : c_waits(2, "Boot>", 0, 5);
    const double wall = wall_seconds() - t0;
    const double cpu = cpu_seconds() - c0;
    const double bytes = static_cast<double>(line_bytes(file));
    t.cpu_per_mib = cpu / (bytes / (1024.0 * 1024.0));
    t.user_share = cpu > 0 ? (user_seconds() - u0) / cpu : 0;
    t.line_use = bytes / LINE_BYTES_PER_S / (kill_after > 0 ? wall : wall - CARD_CHECK_S);
    t.cpu_over_wall = cpu / wall;
    t.rates = rates(n0, counted(m, ttys), wall);
    t.ok = (r == 0 && end == 0) || kill_after > 0;
    if (killer > 0) waitpid(killer, nullptr, 0);
    deinitport(2);
    return t;
}

// A reference sender writing the file into a card's pty, which modemsim
// drains at the line rate: its CPU per MiB and line use.
Transfer reference(const char* name, const std::vector<std::string>& argv,
                   const std::string& file) {
    Transfer t;
    shell::ModemsimCard card;
    if (!card.start(build_dir(), "--family=1 --fault=boot")) return t;
    const int tty = open(card.pty().c_str(), O_RDWR | O_NOCTTY);
    if (tty < 0) return t;
    struct termios raw {};
    tcgetattr(tty, &raw);
    cfmakeraw(&raw);
    tcsetattr(tty, TCSANOW, &raw);
    const double c0 = cpu_seconds(RUSAGE_CHILDREN);
    const double t0 = wall_seconds();
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_RDWR);
        dup2(tty, 0); // ascii-xfr reads the far end's answers from its input
        dup2(tty, 1);
        dup2(null, 2);
        close(tty);
        close(null);
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // What the pty still holds drains at the line rate too.
    while (tcdrain(tty) != 0 && errno == EINTR) {
    }
    const double wall = wall_seconds() - t0;
    const double cpu = cpu_seconds(RUSAGE_CHILDREN) - c0;
    close(tty);
    const double bytes = static_cast<double>(line_bytes(file));
    t.cpu_per_mib = cpu / (bytes / (1024.0 * 1024.0));
    t.line_use = bytes / LINE_BYTES_PER_S / wall;
    t.cpu_over_wall = cpu / wall;
    t.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    (void)name;
    return t;
}

} // namespace

// Whether a reference program is on the PATH, said with where to get it
// when it is not: its figures would be no figures.
bool reference_found(const char* program, const char* package) {
    const std::string cmd = std::string("command -v ") + program + " >/dev/null 2>&1";
    if (std::system(cmd.c_str()) == 0) return true;
    std::fprintf(stderr,
                 "host_cpu_bench: the reference program %s is missing: install Debian's %s "
                 "(tools/setup.sh does), or run \"host_cpu_bench transfers\" for the tool's "
                 "uploads alone\n",
                 program, package);
    return false;
}

int main(int argc, char** argv) {
    if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::printf("usage: host_cpu_bench [transfers]\n"
                    "The host machine's CPU in each phase of an upgrade against a modemsim card\n"
                    "on a pty, beside ascii-xfr -s (minicom) and pv -L 11520 sending the same\n"
                    "file; about 100 s. \"transfers\": the tool's two uploads only, without the\n"
                    "references.\n");
        return 0;
    }
    if (argc > 1 && std::strcmp(argv[1], "transfers") != 0) {
        std::fprintf(stderr, "host_cpu_bench: unknown argument %s (see --help)\n", argv[1]);
        return 2;
    }
    // "transfers": the tool's two uploads only.
    const bool only_transfers = argc > 1 && std::strcmp(argv[1], "transfers") == 0;
    if (!only_transfers &&
        (!reference_found("ascii-xfr", "minicom") || !reference_found("pv", "pv")))
        return 1;
    signal(SIGPIPE, SIG_IGN);
    // A keyboard nobody types on: the paced upload's key peek a line costs
    // what it costs at a terminal.
    shell::SilentConsole keyboard;
    host::HostMachine m(&keyboard);
    if (!only_transfers) {
        budget_on_silent_tty(m);
        wait_for_answer(m);
        print_phase("attach of a TYPE 1 card", attach_phase(m));
        print_phase("the card's programming", programming_phase(m));
    }

    char tmpl[] = "/tmp/host_cpu_bench_XXXXXX";
    const int fd = mkstemp(tmpl);
    if (fd < 0) return 1;
    const std::string file = hex_file(UPLOAD_BYTES);
    if (write(fd, file.data(), file.size()) != static_cast<ssize_t>(file.size())) return 1;
    close(fd);
    const std::vector<std::string> ascii_argv{"ascii-xfr", "-s", tmpl};
    const std::vector<std::string> pv_argv{"pv", "-q", "-L", "11520", tmpl};
    Transfer ascii, pv, ascii_after, pv_after;
    if (!only_transfers) {
        ascii = reference("ascii-xfr", ascii_argv, file);
        pv = reference("pv", pv_argv, file);
    }
    const Transfer streamed = tool_upload(m, tmpl, file, false);
    const Transfer paced = tool_upload(m, tmpl, file, true);
    // The references again, in the mirror order: their means stand for
    // what they would have cost while the uploads ran, however this
    // machine's speed moved meanwhile (by a tenth or more in minutes).
    if (!only_transfers) {
        pv_after = reference("pv", pv_argv, file);
        ascii_after = reference("ascii-xfr", ascii_argv, file);
    }
    print_transfer("ascii-xfr -s (reference, before)", ascii);
    print_transfer("ascii-xfr -s (reference, after)", ascii_after);
    print_transfer("pv -L 11520 (reference, before)", pv);
    print_transfer("pv -L 11520 (reference, after)", pv_after);
    print_transfer("streamed upload of 128 KiB", streamed);
    print_transfer("paced upload of 128 KiB", paced);
    const double ascii_mean = (ascii.cpu_per_mib + ascii_after.cpu_per_mib) / 2;
    const double pv_mean = (pv.cpu_per_mib + pv_after.cpu_per_mib) / 2;
    // Without the references (transfers) there is nothing to divide by.
    for (const auto& [what, t] : {std::pair{"streamed", streamed}, std::pair{"paced", paced}})
        if (!only_transfers)
            std::printf(
                "%-9s cpu/MiB ratio to ascii-xfr %.2f (goal <= 2), to pv %.2f (goal <= 10)\n", what,
                t.cpu_per_mib / ascii_mean, t.cpu_per_mib / pv_mean);
    if (only_transfers) {
        unlink(tmpl);
        return 0;
    }
    const Transfer gone = tool_upload(m, tmpl, file, false, 2.0);
    std::printf("%-34s cpu/wall %5.2f %% from the upload's start (the tty gone after 2 s) "
                "until it gave up  (goal < 2 %%)\n",
                "tty vanished mid-upload", 100.0 * gone.cpu_over_wall);
    unlink(tmpl);
    m.shutdown();
    return 0;
}
