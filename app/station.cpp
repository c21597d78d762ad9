#include "app/station.h"

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <iterator>
#include <map>

#include "app/child_process.h"
#include "app/exit_status.h"
#include "app/json_line.h"
#include "app/multi_port.h"
#include "host/port_watch.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int REDRAW_MS = 200;
constexpr double HOLD_TAKEN_S = 1.0;
// Two rings of the bell far enough apart to be heard as two.
constexpr double BELL_GAP_S = 0.3;
constexpr int ENDED_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGCHLD};

// The probe's outcomes that are a card on the port: a modem, or a card
// whose firmware is missing and whose loader answers.
bool card_answers(const std::string& probe) {
    return probe == "answered" || probe == "boot loader" || probe == "erase offer" ||
           probe == "default driver";
}

std::string get(const std::map<std::string, std::string>& m, const char* key) {
    const auto it = m.find(key);
    return it == m.end() ? std::string() : it->second;
}

std::string time_of_day() {
    const std::time_t t = std::time(nullptr);
    struct tm tm {};
    localtime_r(&t, &tm);
    char buf[16];
    std::strftime(buf, sizeof buf, "%H:%M:%S", &tm);
    return buf;
}

struct Port : StationPort {
    ChildProcess pass, probe;
    bool probing = false;
    double probe_told_at = -1; // when its probe was told to end
    bool probe_killed = false;
    std::map<std::string, std::string> looked; // the probe's port object
    double next_look = 0;
};

class Station {
  public:
    explicit Station(const StationRequest& r)
        : req_(r), t0_(Clock::now()),
          signals_(std::vector<int>(std::begin(ENDED_SIGNALS), std::end(ENDED_SIGNALS))) {}

    int run(std::vector<StationPort>* out) {
        if (!open_json()) return EXIT_REFUSED;
        signals_.install();
        std::string why;
        if (req_.udev && !watch_.start(&why)) {
            // Without udev every port is still looked at once a second.
        }
        for (const std::string& d : req_.devices) {
            Port p;
            p.device = d;
            p.port = p.run.port = port_name_for(d);
            ports_.push_back(p);
        }
        std::string names;
        for (const Port& p : ports_)
            names += (names.empty() ? "" : ", ") + p.port;
        tell("fwupgrade: station on " + names + ": insert a card (Ctrl-C ends)");
        while (busy())
            step();
        while (bells_ > 0)
            ring_when_due(true);
        if (req_.draw_in_place) draw({});
        signals_.restore();
        if (json_ && json_ != stdout) std::fclose(json_);
        const int status = signal_status_ ? signal_status_ : first_failure_;
        if (ended_by_.empty()) ended_by_ = "no port left";
        std::vector<StationPort> records(ports_.begin(), ports_.end());
        std::fputs(station_summary(records, status, ended_by_).c_str(), req_.err);
        std::fflush(req_.err);
        if (out) *out = records;
        return status;
    }

  private:
    double now() const { return std::chrono::duration<double>(Clock::now() - t0_).count(); }

    bool open_json() {
        if (!req_.json) return true;
        if (req_.json_path.empty()) {
            json_ = stdout;
            return true;
        }
        json_ = std::fopen(req_.json_path.c_str(), "w");
        if (json_) return true;
        std::fprintf(req_.err, "fwupgrade: cannot write %s: %s\n", req_.json_path.c_str(),
                     std::strerror(errno));
        return false;
    }

    bool busy() const {
        for (const Port& p : ports_)
            if (!p.ended || p.passing || p.probing) return true;
        return false;
    }

    bool idle(const Port& p) const { return !p.ended && !p.passing && !p.probing; }

    int timeout_ms() const {
        double t = 1.0;
        if (req_.draw_in_place) t = REDRAW_MS / 1000.0;
        const auto sooner = [&](double at) {
            const double left = at - now();
            if (left < t) t = left < 0 ? 0 : left;
        };
        for (const Port& p : ports_) {
            if (idle(p)) sooner(p.next_look);
            if (p.passing && p.run.told)
                sooner(p.run.told_at + (p.run.told_with == SIGINT && !p.run.told_again
                                            ? HOLD_TAKEN_S
                                            : req_.kill_after_ms / 1000.0));
            if (p.probing && p.probe_told_at >= 0 && !p.probe_killed)
                sooner(p.probe_told_at + req_.kill_after_ms / 1000.0);
        }
        if (bells_ > 0) sooner(bell_at_);
        return static_cast<int>(t * 1000) + 1;
    }

    void step() {
        std::vector<pollfd> fds;
        fds.push_back({signals_.fd(), POLLIN, 0});
        fds.push_back({watch_.fd(), POLLIN, 0});
        for (const Port& p : ports_)
            for (int fd : {p.pass.out, p.pass.err, p.probe.out, p.probe.err})
                fds.push_back({fd, POLLIN, 0});
        poll(fds.data(), fds.size(), timeout_ms());
        if (fds[0].revents & POLLIN) signals();
        if (fds[1].revents & POLLIN && watch_.take() > 0)
            // A tty came or went: every waiting port looks at once.
            for (Port& p : ports_)
                if (idle(p)) p.next_look = now();
        for (size_t i = 0; i < ports_.size(); ++i) {
            Port& p = ports_[i];
            const pollfd* f = &fds[2 + 4 * i];
            if (f[0].revents) read_pass(p, p.pass.out, p.pass.out_buf, true);
            if (f[1].revents) read_pass(p, p.pass.err, p.pass.err_buf, false);
            if (f[2].revents) read_probe(p, p.probe.out, p.probe.out_buf);
            if (f[3].revents) read_probe(p, p.probe.err, p.probe.err_buf);
        }
        reap();
        kill_late();
        look();
        ring_when_due(false);
        if (req_.draw_in_place && now() - drawn_at_ >= REDRAW_MS / 1000.0) draw({});
    }

    // ---- looking for a card

    void look() {
        for (Port& p : ports_) {
            if (!idle(p) || now() < p.next_look) continue;
            p.next_look = now() + req_.look_ms / 1000.0;
            if (!host::port_present(p.device)) {
                p.held_by.clear();
                card_look(p.watch, PortLook{});
                continue;
            }
            std::vector<std::string> args = req_.probe;
            args.push_back("--device=" + p.device);
            std::string error;
            p.looked.clear();
            p.probe_told_at = -1;
            p.probe_killed = false;
            if (start_child(args, p.probe, &error))
                p.probing = true;
            else
                p.held_by = error;
        }
    }

    void read_probe(Port& p, int& fd, std::string& buf) {
        read_lines(fd, buf, [&](const std::string& text) {
            std::map<std::string, std::string> e;
            if (read_json_line(text, e) && get(e, "event") == "port") p.looked = e;
        });
    }

    void probe_over(Port& p) {
        p.probing = false;
        p.probe.pid = -1;
        if (p.ended) return;
        p.held_by = get(p.looked, "held_by");
        if (p.held_by.empty()) p.held_by = get(p.looked, "error");
        PortLook look;
        look.present = true;
        const std::string probe = get(p.looked, "probe");
        look.answered = card_answers(probe);
        look.ident = get(p.looked, "ati3");
        if (look.ident.empty()) look.ident = get(p.looked, "ati0");
        if (look.ident.empty()) look.ident = probe;
        if (card_look(p.watch, look)) start_pass(p);
    }

    // ---- a card's pass

    void start_pass(Port& p) {
        ++p.card;
        p.run = PortRun{};
        p.run.device = p.device;
        p.run.port = p.port;
        p.run.started = now();
        std::vector<std::string> args = req_.command;
        args.push_back("--batch");
        args.push_back("--json");
        args.push_back("--device=" + p.device);
        if (!req_.trace.empty())
            args.push_back("--trace=" + trace_path_for(req_.trace, p.port) + "." +
                           std::to_string(p.card));
        std::string error;
        if (!start_child(args, p.pass, &error)) {
            p.run.last_error = error;
            p.run.exit = 1;
            p.run.ended = p.run.started;
            card_over(p);
            return;
        }
        p.run.pid = p.pass.pid;
        p.run.running = true;
        p.passing = true;
        p.held_by.clear();
    }

    void read_pass(Port& p, int& fd, std::string& buf, bool events) {
        read_lines(fd, buf, [&](const std::string& text) {
            std::map<std::string, std::string> event;
            if (events && read_json_line(text, event)) {
                apply_event(p.run, event);
                if (json_) {
                    std::fputs((event_with_card(text, p.card) + "\n").c_str(), json_);
                    std::fflush(json_);
                }
                return;
            }
            if (text.empty()) return;
            p.run.last_error = text;
            if (p.run.told && text.find("Ctrl-C again") != std::string::npos) interrupt_again(p);
        });
    }

    void card_over(Port& p) {
        p.passing = false;
        p.pass.pid = -1;
        const std::string count = card_count(p.run);
        if (count == "done") ++p.done;
        if (count == "skipped") ++p.skipped;
        if (count == "failed") {
            ++p.failed;
            if (first_failure_ == 0) first_failure_ = p.run.exit < 0 ? 1 : p.run.exit;
        }
        p.last = result_text(p.run);
        tell(time_of_day() + " " + card_line(p));
        if (req_.bell) {
            if (bells_ == 0) bell_at_ = now();
            bells_ += count == "failed" ? 2 : 1;
        }
        const std::string ident = p.run.new_ident.empty() ? p.run.old_ident : p.run.new_ident;
        card_passed(p.watch, count != "failed", ident);
        p.next_look = now() + req_.look_ms / 1000.0;
        if (stopping_) p.ended = true;
        if (p.run.exit == EXIT_REFUSED || p.run.exit == EXIT_BAD_FILE) {
            if (ended_by_.empty())
                ended_by_ = "a pass was refused with exit status " + std::to_string(p.run.exit) +
                            "; every card would be";
            no_next_card();
        }
    }

    void reap() {
        for (Port& p : ports_) {
            int status = 0;
            if (p.passing && waitpid(p.pass.pid, &status, WNOHANG) == p.pass.pid) {
                // What it wrote before it ended decides its result.
                if (p.pass.out >= 0) read_pass(p, p.pass.out, p.pass.out_buf, true);
                if (p.pass.err >= 0) read_pass(p, p.pass.err, p.pass.err_buf, false);
                finish_run(p.run, status, now());
                card_over(p);
            }
            if (p.probing && waitpid(p.probe.pid, &status, WNOHANG) == p.probe.pid) {
                if (p.probe.out >= 0) read_probe(p, p.probe.out, p.probe.out_buf);
                if (p.probe.err >= 0) read_probe(p, p.probe.err, p.probe.err_buf);
                probe_over(p);
            }
        }
    }

    // ---- the operator's signals

    int writing() const {
        int n = 0;
        for (const Port& p : ports_)
            if (p.passing && p.run.writing) ++n;
        return n;
    }

    void end_probe(Port& p) {
        p.ended = true;
        if (p.probing && p.probe_told_at < 0) {
            // The probe ends at once and puts its tty back.
            ::kill(p.probe.pid, SIGTERM);
            p.probe_told_at = now();
        }
    }

    void tell_pass(Port& p, int sig) {
        if (!p.passing || p.run.told) return;
        ::kill(p.run.pid, sig);
        p.run.told = true;
        p.run.told_with = sig;
        p.run.told_at = now();
    }

    // No port takes another card; the passes under way go on.
    void no_next_card() {
        stopping_ = true;
        for (Port& p : ports_)
            end_probe(p);
    }

    void signals() {
        for (const int sig : signals_.take()) {
            if (sig == SIGCHLD) continue; // reap() looks after every step
            if (sig == SIGINT && !asked_ && writing() > 0) {
                asked_ = true;
                if (ended_by_.empty()) ended_by_ = "Ctrl-C";
                no_next_card();
                // A pass that has not begun to write its card ends now.
                for (Port& p : ports_)
                    if (!p.run.writing) tell_pass(p, SIGINT);
                tell("fwupgrade: " + std::to_string(writing()) + " of " +
                     std::to_string(ports_.size()) +
                     " ports are being written: the station takes no next card; Ctrl-C again "
                     "stops every port");
                continue;
            }
            if (sig != SIGINT) {
                signal_status_ = EXIT_SIGNAL_BASE + sig;
                ended_by_ = strsignal(sig);
            } else if (ended_by_.empty()) {
                ended_by_ = "Ctrl-C";
            }
            no_next_card();
            bool any = false;
            for (Port& p : ports_) {
                any = any || (p.passing && !p.run.told);
                tell_pass(p, sig);
            }
            if (any) tell("fwupgrade: stopping every port");
        }
    }

    // A pass writing its card holds a first SIGINT and warns; the operator
    // has answered that here already, so it is told again once it has
    // taken the first (its warning came, or a second later at the latest).
    void interrupt_again(Port& p) {
        if (!p.passing || p.run.told_with != SIGINT || p.run.told_again) return;
        p.run.told_again = true;
        ::kill(p.run.pid, SIGINT);
    }

    void kill_late() {
        const double late = req_.kill_after_ms / 1000.0;
        for (Port& p : ports_) {
            if (p.passing && p.run.told && now() >= p.run.told_at + HOLD_TAKEN_S)
                interrupt_again(p);
            if (p.passing && p.run.told && !p.run.killed && now() >= p.run.told_at + late) {
                ::kill(p.run.pid, SIGKILL);
                p.run.killed = true;
                char note[64];
                std::snprintf(note, sizeof note, "did not end %g s after being told", late);
                p.run.note = note;
                tell("fwupgrade: " + p.port + " " + note + ": killed");
            }
            if (p.probing && p.probe_told_at >= 0 && !p.probe_killed &&
                now() >= p.probe_told_at + late) {
                ::kill(p.probe.pid, SIGKILL);
                p.probe_killed = true;
            }
        }
    }

    // ---- what the operator sees and hears

    void ring_when_due(bool wait) {
        if (bells_ <= 0) return;
        if (wait && now() < bell_at_)
            usleep(static_cast<useconds_t>((bell_at_ - now()) * 1e6) + 1000);
        if (now() < bell_at_) return;
        write_all(fileno(req_.err), "\a");
        --bells_;
        bell_at_ = now() + BELL_GAP_S;
    }

    void tell(const std::string& text) {
        if (req_.draw_in_place)
            draw({text});
        else
            write_all(fileno(req_.err), text + "\n");
    }

    void draw(const std::vector<std::string>& above) {
        size_t width = 80;
        struct winsize ws {};
        if (ioctl(fileno(req_.err), TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) width = ws.ws_col;
        // One column short of the edge: a full row would wrap on some
        // terminals and move every row below it.
        width = width > 1 ? width - 1 : width;
        std::string s;
        if (drawn_ > 0) s += "\r\033[" + std::to_string(drawn_) + "A";
        for (const std::string& a : above)
            s += "\033[2K" + a + "\n";
        s += "\033[2K" + station_header(width) + "\n";
        for (const Port& p : ports_)
            s += "\033[2K" + station_row(p, width) + "\n";
        write_all(fileno(req_.err), s);
        drawn_ = static_cast<int>(ports_.size()) + 1;
        drawn_at_ = now();
    }

    const StationRequest& req_;
    Clock::time_point t0_;
    SignalPipe signals_;
    host::PortWatch watch_;
    std::vector<Port> ports_;
    std::FILE* json_ = nullptr;
    bool asked_ = false, stopping_ = false;
    std::string ended_by_;
    int signal_status_ = 0, first_failure_ = 0;
    int bells_ = 0;
    double bell_at_ = 0;
    int drawn_ = 0;
    double drawn_at_ = 0;
};

} // namespace

std::string event_with_card(const std::string& line, int card) {
    const size_t close = line.rfind('}');
    if (close == std::string::npos) return line;
    return line.substr(0, close) + ",\"card\":" + std::to_string(card) + line.substr(close);
}

int run_station(const StationRequest& request, std::vector<StationPort>* ports) {
    Station station(request);
    return station.run(ports);
}
