// libs: fw_sim_modem
// modemsim: one simulated modem card served on a pseudo-terminal, so that
// the tool can be run against it over a real tty:
//
//   build/modemsim --family=2 &        prints the pty's path, e.g. /dev/pts/7
//   build/fwupgrade --device=/dev/pts/7 TYPE=2 FILE=samples/...
//
// The card runs on virtual time that follows the wall clock. Bytes from the
// tool reach the card one frame time apart, as on a 115,200 bit/s line;
// the card's answers are written to the pty as they leave it. A pty has no
// modem lines: what the card does with CTS, DCD and RI is not carried.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>

#include "sim/modem_card.h"
#include "sim/modem_fault_names.h"
#include "sim/serial_line.h"
#include "sim/sim_machine.h"

namespace {

volatile sig_atomic_t g_stop = 0;
void on_signal(int) {
    g_stop = 1;
}

uint64_t wall_ns() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

// What crosses the line, with the card's time in milliseconds: one row per
// run of bytes in one direction, "<" towards the card, ">" from it,
// unprintable bytes as \xNN.
class LineLog {
  public:
    bool open(const std::string& path) {
        f_ = std::fopen(path.c_str(), "w");
        return f_ != nullptr;
    }
    ~LineLog() {
        if (f_) std::fclose(f_);
    }
    void byte(uint64_t t_ns, bool to_card, uint8_t b) {
        if (!f_) return;
        // A new row at a change of direction or after a pause of 5 ms.
        if (!row_ || to_card != to_card_ || t_ns - last_ns_ > 5 * sim::NS_PER_MS) {
            std::fprintf(f_, "%s%12.3f %c ", row_ ? "\n" : "", static_cast<double>(t_ns) / 1e6,
                         to_card ? '<' : '>');
            row_ = true;
            to_card_ = to_card;
        }
        last_ns_ = t_ns;
        if (b >= 0x20 && b < 0x7F && b != '\\')
            std::fputc(b, f_);
        else
            std::fprintf(f_, "\\x%02X", b);
        if (b == '\n') std::fflush(f_);
    }
    void flush() {
        if (f_) std::fflush(f_);
    }

  private:
    std::FILE* f_ = nullptr;
    bool row_ = false;
    bool to_card_ = false;
    uint64_t last_ns_ = 0;
};

// The PC's end of the card's line is the pty master.
class PtyEnd : public sim::UartEnd {
  public:
    PtyEnd(int fd, sim::SimMachine& m, LineLog& log) : fd_(fd), m_(m), log_(log) {}
    void line_receive(uint8_t byte) override {
        log_.byte(m_.now_ns(), false, byte);
        out_.push_back(byte);
        flush();
    }
    void line_modem_inputs(bool, bool, bool, bool) override {}
    uint64_t frame_ns() const override { return 86806; } // 8N1 at 115,200 bit/s
    void flush() {
        while (!out_.empty()) {
            const uint8_t b = out_.front();
            const ssize_t n = ::write(fd_, &b, 1);
            if (n != 1) return; // the pty is full or closed: try again later
            out_.pop_front();
        }
    }
    bool pending() const { return !out_.empty(); }

  private:
    int fd_;
    sim::SimMachine& m_;
    LineLog& log_;
    std::deque<uint8_t> out_;
};

int usage() {
    std::fprintf(stderr,
                 "usage: modemsim --family=N [--fault=NAME[,NAME...]] [--link=PATH] [--log=FILE]\n"
                 "  N: 1 TI, 2 ROCKWELL, 3 ISDN, 4 LUCENT\n"
                 "  --link=PATH  also make PATH a symbolic link to the pty\n"
                 "  --log=FILE   write every byte on the line to FILE, with its time\n"
                 "  faults: %s\n",
                 sim::card_fault_names().c_str());
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    int family = 0;
    sim::CardFaults faults;
    std::string link;
    std::string log_path;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.rfind("--family=", 0) == 0) {
            family = std::atoi(a.c_str() + 9);
        } else if (a.rfind("--fault=", 0) == 0) {
            std::string err;
            if (!sim::parse_card_faults(a.substr(8), faults, err)) {
                std::fprintf(stderr, "modemsim: %s\n", err.c_str());
                return usage();
            }
        } else if (a.rfind("--link=", 0) == 0) {
            link = a.substr(7);
        } else if (a.rfind("--log=", 0) == 0) {
            log_path = a.substr(6);
        } else {
            return usage();
        }
    }
    if (family < 1 || family > 4) return usage();
    LineLog log;
    if (!log_path.empty() && !log.open(log_path)) {
        std::perror(("modemsim: " + log_path).c_str());
        return 1;
    }

    int master = -1, slave = -1;
    char name[256] = {};
    if (openpty(&master, &slave, name, nullptr, nullptr) != 0) {
        std::perror("modemsim: openpty");
        return 1;
    }
    // The slave stays open here too, so the master never sees a hang-up
    // between two runs of the tool.
    struct termios raw {};
    tcgetattr(slave, &raw);
    cfmakeraw(&raw);
    tcsetattr(slave, TCSANOW, &raw);
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    if (!link.empty()) {
        ::unlink(link.c_str());
        if (::symlink(name, link.c_str()) != 0) std::perror("modemsim: symlink");
    }
    std::printf("%s\n", name);
    std::fflush(stdout);

    signal(SIGINT, on_signal);
    signal(SIGTERM, on_signal);
    signal(SIGHUP, on_signal);
    signal(SIGPIPE, SIG_IGN);

    sim::SimMachine m;
    sim::SerialLine line(m);
    PtyEnd end(master, m, log);
    line.attach_uart(&end);
    line.set_logging(false);
    auto card = sim::make_modem_card(family, line, faults);

    // Bytes from the tool wait here and reach the card a frame apart, each
    // at its own time: a late wake-up delivers the bytes that became due
    // meanwhile, so the line keeps its rate whatever the scheduler does.
    std::deque<uint8_t> inbound;
    uint64_t next_in_ns = 0;
    const uint64_t origin = wall_ns();
    while (!g_stop) {
        const uint64_t now = wall_ns() - origin;
        while (!inbound.empty() && next_in_ns <= now) {
            if (next_in_ns > m.now_ns()) m.run_for(next_in_ns - m.now_ns());
            const uint8_t b = inbound.front();
            inbound.pop_front();
            log.byte(m.now_ns(), true, b);
            line.uart_sent(b);
            next_in_ns += end.frame_ns();
        }
        if (now > m.now_ns()) m.run_for(now - m.now_ns());
        end.flush();

        uint64_t wait = 50 * sim::NS_PER_MS;
        if (m.next_event_ns() != UINT64_MAX)
            wait =
                std::min(wait, m.next_event_ns() > m.now_ns() ? m.next_event_ns() - m.now_ns() : 0);
        if (!inbound.empty())
            wait = std::min(wait, next_in_ns > m.now_ns() ? next_in_ns - m.now_ns() : 0);
        // Read no more while a few kilobytes wait: the tool's writes then
        // back up in the pty, as a modem holding CTS low would make them.
        const bool take = inbound.size() < 4096;
        pollfd p{master, static_cast<short>((take ? POLLIN : 0) | (end.pending() ? POLLOUT : 0)),
                 0};
        timespec ts{static_cast<time_t>(wait / sim::NS_PER_S),
                    static_cast<long>(wait % sim::NS_PER_S)};
        if (ppoll(&p, 1, &ts, nullptr) > 0 && (p.revents & POLLIN)) {
            uint8_t buf[1024];
            const ssize_t n = ::read(master, buf, sizeof buf);
            if (n > 0) {
                // The first byte of a burst lands a frame after it came,
                // by the wall clock (the card's may lag after a long wait).
                const uint64_t came = wall_ns() - origin;
                if (inbound.empty()) next_in_ns = std::max(next_in_ns, came + end.frame_ns());
                inbound.insert(inbound.end(), buf, buf + n);
            }
        }
    }
    if (!link.empty()) ::unlink(link.c_str());
    ::close(slave);
    ::close(master);
    return 0;
}
