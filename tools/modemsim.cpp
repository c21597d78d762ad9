// libs: fw_sim_modem fw_trace
// modemsim: one simulated modem card served on a pseudo-terminal, so that
// the tool can be run against it over a real tty:
//
//   build/modemsim --family=2 &        prints the pty's path, e.g. /dev/pts/7
//   build/fwupgrade --device=/dev/pts/7 TYPE=2 FILE=samples/...
//
// The card runs on virtual time that follows the wall clock. Bytes from the
// tool reach the card one frame time apart, as on a 115,200 bit/s line;
// the card's answers are written to the pty as they leave it. A pty has no
// modem lines: what the card does with CTS, DCD and RI is not carried (the
// log notes it).
//
//   build/modemsim --log=FILE ...      every byte both ways, in the line
//                                      trace format (trace/FORMAT.md)
//   build/modemsim --replay=TRACE      the card's side of a recorded session
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "fw_version.h"
#include "host/standard_fds.h"
#include "sim/modem_card.h"
#include "sim/modem_fault_names.h"
#include "sim/modem_replay.h"
#include "sim/serial_line.h"
#include "sim/sim_machine.h"
#include "trace/trace_reader.h"
#include "trace/trace_writer.h"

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

double seconds(uint64_t ns) {
    return static_cast<double>(ns) / 1e9;
}

// The PC's end of the card's line is the pty master.
class PtyEnd : public sim::UartEnd {
  public:
    PtyEnd(int fd, sim::SimMachine& m, const sim::SerialLine& line, trace::Writer& log)
        : fd_(fd), m_(m), line_(line), log_(log) {}
    void line_receive(uint8_t byte) override {
        log_.bytes(seconds(m_.now_ns()), trace::Dir::in, &byte, 1);
        if (!early_.empty()) {
            early_.pop_front(); // handed to the pty ahead of its wire time
            return;
        }
        out_.push_back(byte);
        hand_ahead(); // with this byte, in one write
    }
    // A pty carries no wire timing: the tool reads whatever is there. The
    // card's bytes are handed to it as soon as the card queues them (up to
    // LEAD bytes ahead of the wire), not each when this process next wakes
    // at its frame's end: a stall of this process in the middle of an
    // answer would otherwise put a silence into it that the card never
    // made, and the tool rightly ends an answer at a silence. The log keeps
    // the wire's times. Bytes the card drops after they were handed ahead
    // (a flush of its queue) stay on the pty: a pty cannot take them back.
    void hand_ahead() {
        // Only what may go ahead is looked at: a long answer queued at once
        // is not copied again for each of its bytes.
        const std::vector<uint8_t> pending = line_.bytes_to_uart(LEAD);
        size_t kept = 0;
        while (kept < early_.size() && kept < pending.size() && early_[kept] == pending[kept])
            ++kept;
        if (kept < early_.size()) early_.resize(kept); // the card dropped the rest
        const size_t until = std::min(pending.size(), LEAD);
        for (size_t i = early_.size(); i < until; ++i) {
            early_.push_back(pending[i]);
            out_.push_back(pending[i]);
        }
        flush();
    }
    // A pty carries no modem lines: the tool never sees what the card does
    // with them, so the log has them as notes, not as line records (which
    // a replay would play to the tool).
    void line_modem_inputs(bool cts, bool dsr, bool ri, bool dcd) override {
        const int now = cts | dsr << 1 | dcd << 2 | ri << 3;
        if (now == lines_) return;
        lines_ = now;
        char text[64];
        std::snprintf(text, sizeof text, "card lines CTS=%d DSR=%d DCD=%d RI=%d (not carried)", cts,
                      dsr, dcd, ri);
        log_.note(seconds(m_.now_ns()), text);
    }
    uint64_t frame_ns() const override { return 86806; } // 8N1 at 115,200 bit/s
    void flush() {
        // One write for what waits: the far end reads it as one burst.
        while (!out_.empty()) {
            const std::vector<uint8_t> chunk(out_.begin(), out_.end());
            const ssize_t n = ::write(fd_, chunk.data(), chunk.size());
            if (n <= 0) return; // the pty is full or closed: try again later
            out_.erase(out_.begin(), out_.begin() + n);
        }
    }
    bool pending() const { return !out_.empty(); }

  private:
    // About 10 ms of the wire at 115,200 bit/s.
    static constexpr size_t LEAD = 116;
    int fd_;
    sim::SimMachine& m_;
    const sim::SerialLine& line_;
    trace::Writer& log_;
    std::deque<uint8_t> out_;
    std::deque<uint8_t> early_; // on the pty, not yet received over the wire
    int lines_ = -1;            // the card's outputs last noted
};

// --link=PATH: the path must not exist, or be this program's own link from
// an earlier run that no longer serves: a symbolic link to a /dev/pts/ path
// that is gone. Anything else (a file, a directory, a link elsewhere or to a
// pty that is there) is refused, so nothing of the user's is replaced.
bool make_link(const std::string& link, const char* pty, std::string& why) {
    struct stat st {};
    if (::lstat(link.c_str(), &st) == 0) {
        if (!S_ISLNK(st.st_mode)) {
            why = link + " exists and is not a link of modemsim's; not replaced";
            return false;
        }
        char target[512] = {};
        const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
        const std::string to = n > 0 ? std::string(target, static_cast<size_t>(n)) : "";
        struct stat t {};
        if (to.rfind("/dev/pts/", 0) != 0) {
            why = link + " is a link to " + (to.empty() ? "?" : to) +
                  ", not a pty of modemsim's; not replaced";
            return false;
        }
        if (::stat(to.c_str(), &t) == 0 || errno != ENOENT) {
            why = link + " is a link to " + to + ", a pty that is still there; not replaced";
            return false;
        }
        if (::unlink(link.c_str()) != 0 && errno != ENOENT) {
            why = link + ": " + std::strerror(errno);
            return false;
        }
    }
    if (::symlink(pty, link.c_str()) != 0) {
        why = link + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

// Removes the link on exit only while it still is ours.
void remove_link(const std::string& link, const char* pty) {
    char target[512] = {};
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
    if (n > 0 && std::string(target, static_cast<size_t>(n)) == pty) ::unlink(link.c_str());
}

// The program's name as it was started: modemsim in the build,
// fwupgrade-modemsim once installed.
std::string g_name = "modemsim";

// The usage text on out; status is what the program then ends with.
int usage_to(std::FILE* out, int status) {
    const char* n = g_name.c_str();
    std::fprintf(out,
                 "usage: %s --family=N [--fault=NAME[,NAME...]] [--link=PATH] [--log=FILE]\n"
                 "       %s --replay=TRACE [--replay-mode=strict|follow] [--replay-speed=X]\n"
                 "                [--link=PATH] [--log=FILE]\n"
                 "  N: 1 TI, 2 ROCKWELL, 3 ISDN, 4 LUCENT\n"
                 "  --link=PATH  also make PATH a symbolic link to the pty (PATH must not\n"
                 "               exist, or be a stale link of an earlier run)\n"
                 "  --log=FILE   write every byte on the line to FILE, in the line trace format\n"
                 "  --replay=TRACE  serve the card's side of a recorded trace; where the tool\n"
                 "               sends other bytes, say where, and stop (strict) or go on from\n"
                 "               the nearest matching point (follow)\n"
                 "  --replay-speed=X  timings of the trace divided by X (0.01 to 1000)\n"
                 "  faults: %s\n"
                 "exit status: 0 done; 1 a replay met other bytes (or was not played to its\n"
                 "end); 2 command line refused; 3 the pty or a file could not be opened\n"
                 "  --help  this text;  --version  the version\n",
                 n, n, sim::card_fault_names().c_str());
    return status;
}

int usage() {
    return usage_to(stderr, 2);
}

} // namespace

int main(int argc, char** argv) {
    host::hold_standard_fds();
    int family = 0;
    sim::CardFaults faults;
    std::string link;
    std::string log_path;
    std::string replay_path;
    sim::ReplayOptions ropt;
    if (argc > 0 && argv[0] && *argv[0]) {
        const char* slash = std::strrchr(argv[0], '/');
        g_name = slash ? slash + 1 : argv[0];
    }
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") return usage_to(stdout, 0);
        if (a == "--version" || a == "-V") {
            std::printf("%s %s\n", g_name.c_str(), FW_VERSION);
            return 0;
        }
        if (a.rfind("--family=", 0) == 0) {
            family = std::atoi(a.c_str() + 9);
        } else if (a.rfind("--fault=", 0) == 0) {
            std::string err;
            if (!sim::parse_card_faults(a.substr(8), faults, err)) {
                std::fprintf(stderr, "modemsim: %s\n", err.c_str());
                return usage();
            }
        } else if (a.rfind("--link=", 0) == 0 && a.size() > 7) {
            link = a.substr(7);
        } else if (a.rfind("--log=", 0) == 0 && a.size() > 6) {
            log_path = a.substr(6);
        } else if (a.rfind("--replay=", 0) == 0 && a.size() > 9) {
            replay_path = a.substr(9);
        } else if (a == "--replay-mode=strict") {
            ropt.mode = sim::ReplayMode::strict;
        } else if (a == "--replay-mode=follow") {
            ropt.mode = sim::ReplayMode::follow;
        } else if (a.rfind("--replay-speed=", 0) == 0) {
            char* end = nullptr;
            ropt.speed = std::strtod(a.c_str() + 15, &end);
            if (end == a.c_str() + 15 || *end || !(ropt.speed >= 0.01 && ropt.speed <= 1000)) {
                std::fprintf(stderr, "modemsim: --replay-speed must be 0.01 to 1000\n");
                return usage();
            }
        } else {
            return usage();
        }
    }
    const bool replaying = !replay_path.empty();
    if (replaying ? family != 0 : (family < 1 || family > 4)) return usage();
    trace::Trace recorded;
    if (replaying) {
        std::string err;
        if (!trace::read_trace(replay_path, recorded, &err)) {
            std::fprintf(stderr, "modemsim: %s\n", err.c_str());
            return 3;
        }
    }
    trace::Writer log;
    if (!log_path.empty()) {
        std::string err;
        if (!log.open(log_path, &err)) {
            std::fprintf(stderr, "modemsim: %s\n", err.c_str());
            return 3;
        }
    }

    // Ending signals are taken before the pty is shown, so that one sent as
    // soon as its path is read still removes the link.
    signal(SIGINT, on_signal);
    signal(SIGTERM, on_signal);
    signal(SIGHUP, on_signal);
    signal(SIGPIPE, SIG_IGN);

    int master = -1, slave = -1;
    char name[256] = {};
    if (openpty(&master, &slave, name, nullptr, nullptr) != 0) {
        std::perror("modemsim: openpty");
        return 3;
    }
    // The slave stays open here too, so the master never sees a hang-up
    // between two runs of the tool.
    struct termios raw {};
    tcgetattr(slave, &raw);
    cfmakeraw(&raw);
    tcsetattr(slave, TCSANOW, &raw);
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    if (!link.empty()) {
        std::string why;
        if (!make_link(link, name, why)) {
            std::fprintf(stderr, "modemsim: --link: %s\n", why.c_str());
            return 2;
        }
    }
    log.header("tool", "modemsim");
    log.header("port", name);
    log.header("speed", "115200");
    log.header("format", "8N1");
    log.header("start", trace::start_stamp());
    log.header("card", replaying ? "replay of " + replay_path : "TYPE " + std::to_string(family));
    log.header("lines", "a pty carries none; the card's are in notes");
    std::printf("%s\n", name);
    std::fflush(stdout);

    sim::SimMachine m;
    sim::SerialLine line(m);
    PtyEnd end(master, m, line, log);
    line.attach_uart(&end);
    // A pty has no DTR or RTS to drop: the card sees both up throughout.
    line.uart_control(true, true);
    line.set_logging(false);
    std::unique_ptr<sim::ModemCard> card;
    sim::ReplayCard* replay = nullptr;
    if (replaying) {
        auto r = sim::make_replay_card(line, recorded, ropt);
        replay = r.get();
        r->on_report = [&](const std::string& text) {
            std::fprintf(stderr, "modemsim: %s\n", text.c_str());
            size_t from = 0;
            while (from <= text.size()) {
                const size_t nl = text.find('\n', from);
                log.note(seconds(m.now_ns()), text.substr(from, nl - from));
                if (nl == std::string::npos) break;
                from = nl + 1;
            }
        };
        card = std::move(r);
    } else {
        card = sim::make_modem_card(family, line, faults);
    }

    // Bytes from the tool wait here and reach the card a frame apart, each
    // at its own time: a late wake-up delivers the bytes that became due
    // meanwhile, so the line keeps its rate whatever the scheduler does.
    //
    // The card's clock runs up to AHEAD_NS ahead of the wall clock: the
    // bytes of a write of the tool's that are due by then, and what the
    // card does with them (the echo, the answer 2 ms after a command's CR),
    // are taken in the same wake and handed to the pty at once. Waking for
    // each of those moments by the wall clock (a wake a byte) would give
    // every one of them a chance to be late on a loaded host, and a late
    // wake in the middle of an answer is a silence the card never made, at
    // which the tool rightly ends the answer. The bytes keep their wire
    // times by the wall clock; one that is due while the card is ahead
    // reaches it at the card's time, so what the card sees stays in order
    // and the lead never grows past AHEAD_NS.
    constexpr uint64_t AHEAD_NS = 10 * sim::NS_PER_MS;
    std::deque<uint8_t> inbound;
    uint64_t next_in_ns = 0;
    const uint64_t origin = wall_ns();
    while (!g_stop && !(replay && replay->stopped())) {
        const uint64_t now = wall_ns() - origin;
        const uint64_t horizon = now + AHEAD_NS;
        while (!inbound.empty() && next_in_ns <= horizon) {
            if (next_in_ns > m.now_ns()) m.run_for(next_in_ns - m.now_ns());
            const uint8_t b = inbound.front();
            inbound.pop_front();
            log.bytes(seconds(m.now_ns()), trace::Dir::out, &b, 1);
            line.uart_sent(b);
            next_in_ns += end.frame_ns();
        }
        if (now > m.now_ns()) m.run_for(now - m.now_ns());
        // The card's own events up to the horizon; a byte of the tool's still
        // to come is due after it (the loop above took every one before).
        for (int i = 0; i < 10000 && m.next_event_ns() <= horizon; ++i)
            m.run_for(m.next_event_ns() > m.now_ns() ? m.next_event_ns() - m.now_ns() : 0);
        end.hand_ahead();

        // Wake when the next byte or event comes within the horizon.
        const auto until = [&](uint64_t t) { return t > horizon ? t - horizon : 0; };
        uint64_t wait = 50 * sim::NS_PER_MS;
        if (m.next_event_ns() != UINT64_MAX) wait = std::min(wait, until(m.next_event_ns()));
        if (!inbound.empty()) wait = std::min(wait, until(next_in_ns));
        // A byte line still gathering is written before a wait that no byte
        // of it could follow within the join gap.
        if (wait > 500000) log.flush();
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
    int status = 0;
    if (replay) {
        std::string summary = "replay: " + std::to_string(replay->tool_bytes()) +
                              " tool bytes and " + std::to_string(replay->card_records_played()) +
                              " of " + std::to_string(replay->card_records()) +
                              " card records played, " +
                              std::to_string(replay->mismatches().size()) + " mismatch(es)" +
                              (replay->finished() ? ", trace complete" : ", trace not complete");
        std::fprintf(stderr, "modemsim: %s\n", summary.c_str());
        log.note(seconds(m.now_ns()), summary);
        status = replay->mismatches().empty() && replay->finished() ? 0 : 1;
    }
    log.close();
    if (!link.empty()) remove_link(link, name);
    ::close(slave);
    ::close(master);
    return status;
}
