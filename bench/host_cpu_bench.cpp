// libs: fw_host fw_modem
// CPU used by the host machine, in this process, while the tool's own
// driver and upload code talk to a card that modemsim serves on a pty:
//   - a 10 s wait for an answer from a silent card (goal: under 2 % of the
//     wall time);
//   - a streamed upload of 256 KiB of Intel HEX records to a card in its
//     boot loader, in CPU seconds per MiB and line utilisation, beside
//     `cat` of the same file into a pty whose other end is drained.
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "settings/settings.h"
#include "host/com_ttys.h"
#include "host/host_machine.h"
#include "line/modeme.h"
#include "modem/upload.h"
#include "serial/serial.h"

namespace {

constexpr size_t UPLOAD_BYTES = 256 * 1024;

// Wall time by the host's clock (the host machine's own leaves stalls out).
double wall_seconds() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double cpu_seconds(int who = RUSAGE_SELF) {
    rusage u{};
    getrusage(who, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

std::string build_dir() {
    char exe[4096] = {};
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    std::string p = n > 0 ? std::string(exe, static_cast<size_t>(n)) : std::string("./x");
    p = p.substr(0, p.rfind('/')); // bench/
    return p.substr(0, p.rfind('/'));
}

// modemsim as a child: its pty path read from its first output line.
struct Card {
    pid_t pid = -1;
    std::string pty;
    bool start(const std::string& args) {
        const std::string cmd = "exec " + build_dir() + "/modemsim " + args;
        int fds[2];
        if (pipe(fds) != 0) return false;
        pid = fork();
        if (pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL); // it ends with the bench, however that ends
            dup2(fds[1], 1);
            close(fds[0]);
            close(fds[1]);
            execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n')
            pty.push_back(c);
        close(fds[0]);
        return !pty.empty();
    }
    ~Card() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
};

// The driver's slot 2 on COM2 at 115,200 bit/s 8N1, as an attach opens it.
void open_slot() {
    set_ADDRESS(2, 0x2F8);
    set_IRQ(2, 3);
    initport(2);
    set_DTR(2, 1, 0);
    setbaud(2, 1, 3);
}

void wait_for_answer(host::HostMachine& m) {
    Card card;
    if (!card.start("--family=2 --fault=silent")) {
        std::printf("modemsim did not start\n");
        return;
    }
    host::ComTtys ttys(
        m, card.pty, [] { return 3; }, nullptr);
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

void streamed_upload(host::HostMachine& m, const std::string& path, const std::string& file) {
    Card card;
    if (!card.start("--family=1 --fault=boot")) {
        std::printf("modemsim did not start\n");
        return;
    }
    host::ComTtys ttys(
        m, card.pty, [] { return 3; }, nullptr);
    open_slot();
    sendtomodem(2, "AT{A}^");
    if (c_waits(2, "HEX>", 0, 5) != 0) {
        std::printf("the card gave no HEX> prompt\n");
        deinitport(2);
        return;
    }
    const double c0 = cpu_seconds();
    const double t0 = wall_seconds();
    const int r = upload(path.c_str());
    // The last bytes leave the ring and the card answers the end record.
    const int end = c_waits(2, "Boot>", 0, 5);
    const double wall = wall_seconds() - t0;
    const double cpu = cpu_seconds() - c0;
    const double mib = static_cast<double>(line_bytes(file)) / (1024.0 * 1024.0);
    const double line_s = static_cast<double>(line_bytes(file)) * 10.0 / 115200.0;
    std::printf("%-34s result %d%s  wall %6.2f s  cpu %.3f s  %.3f cpu s/MiB  line "
                "utilisation %.3f\n",
                "streamed upload of 256 KiB", r, end == 0 ? "" : " (no answer)", wall, cpu,
                cpu / mib, line_s / wall);
    deinitport(2);
}

// cat of the file into a pty whose master this process drains.
void cat_into_pty(const std::string& path, const std::string& file) {
    int master = -1, slave = -1;
    char name[256] = {};
    if (openpty(&master, &slave, name, nullptr, nullptr) != 0) return;
    struct termios t {};
    tcgetattr(slave, &t);
    cfmakeraw(&t);
    tcsetattr(slave, TCSANOW, &t);
    const double c0 = cpu_seconds(RUSAGE_CHILDREN);
    const pid_t pid = fork();
    if (pid == 0) {
        close(master);
        dup2(slave, 1);
        close(slave);
        execlp("cat", "cat", path.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(slave); // once cat has ended, the master reads the end
    size_t got = 0;
    char buf[65536];
    int status = 0;
    for (;;) {
        const ssize_t n = read(master, buf, sizeof buf);
        if (n > 0) got += static_cast<size_t>(n);
        if (n <= 0) break;
    }
    waitpid(pid, &status, 0);
    close(master);
    const double cpu = cpu_seconds(RUSAGE_CHILDREN) - c0;
    const double mib = static_cast<double>(file.size()) / (1024.0 * 1024.0);
    std::printf("%-34s %zu bytes  cpu %.3f s  %.3f cpu s/MiB\n", "cat of the file into a pty", got,
                cpu, cpu / mib);
}

} // namespace

int main() {
    signal(SIGPIPE, SIG_IGN);
    host::HostMachine m(nullptr);
    wait_for_answer(m);

    char tmpl[] = "/tmp/host_cpu_bench_XXXXXX";
    const int fd = mkstemp(tmpl);
    if (fd < 0) return 1;
    const std::string file = hex_file(UPLOAD_BYTES);
    if (write(fd, file.data(), file.size()) != static_cast<ssize_t>(file.size())) return 1;
    close(fd);
    streamed_upload(m, tmpl, file);
    cat_into_pty(tmpl, file);
    unlink(tmpl);
    m.shutdown();
    return 0;
}
