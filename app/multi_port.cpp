#include "app/multi_port.h"

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "app/child_process.h"
#include "app/json_line.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int REDRAW_MS = 200;
constexpr double HOLD_TAKEN_S = 1.0;
constexpr int ENDED_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGCHLD};

struct Child : ChildProcess {
    PortRun run;
};

class Parent {
  public:
    explicit Parent(const MultiPortRequest& r)
        : req_(r), t0_(Clock::now()),
          signals_(std::vector<int>(std::begin(ENDED_SIGNALS), std::end(ENDED_SIGNALS))) {}

    int run(std::vector<PortRun>* out_runs) {
        if (!open_json()) return 2;
        signals_.install();
        for (const std::string& d : req_.devices)
            spawn(d);
        if (req_.draw_in_place) draw({});
        while (busy())
            step();
        if (req_.draw_in_place) draw({});
        signals_.restore();
        if (json_ && json_ != stdout) std::fclose(json_);
        std::vector<PortRun> runs;
        for (const Child& c : children_)
            runs.push_back(c.run);
        std::fputs(summary_table(runs).c_str(), req_.err);
        std::fflush(req_.err);
        if (out_runs) *out_runs = runs;
        return overall_exit(runs, nullptr);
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
        if (!json_) {
            std::fprintf(req_.err, "fwupgrade: cannot write %s: %s\n", req_.json_path.c_str(),
                         std::strerror(errno));
            return false;
        }
        return true;
    }

    void spawn(const std::string& device) {
        Child c;
        c.run.device = device;
        c.run.port = port_name_for(device);
        c.run.started = now();
        std::vector<std::string> args = req_.command;
        args.push_back("--batch");
        args.push_back("--json");
        args.push_back("--device=" + device);
        if (!req_.trace.empty())
            args.push_back("--trace=" + trace_path_for(req_.trace, c.run.port));
        std::string error;
        if (!start_child(args, c, &error)) {
            c.run.last_error = error;
            c.run.exit = 1;
            c.run.ended = c.run.started;
            children_.push_back(c);
            return;
        }
        c.run.pid = c.pid;
        c.run.running = true;
        children_.push_back(c);
    }

    bool busy() const {
        for (const Child& c : children_)
            if (c.run.running || c.out >= 0 || c.err >= 0) return true;
        return false;
    }

    int timeout_ms() const {
        double t = -1;
        if (req_.draw_in_place) t = REDRAW_MS / 1000.0;
        for (const Child& c : children_)
            if (c.run.running && c.run.told) {
                const double next = c.run.told_with == SIGINT && !c.run.told_again
                                        ? HOLD_TAKEN_S
                                        : req_.kill_after_ms / 1000.0;
                const double left = c.run.told_at + next - now();
                if (t < 0 || left < t) t = left < 0 ? 0 : left;
            }
        return t < 0 ? -1 : static_cast<int>(t * 1000) + 1;
    }

    void step() {
        std::vector<pollfd> fds;
        fds.push_back({signals_.fd(), POLLIN, 0});
        for (const Child& c : children_) {
            fds.push_back({c.out, POLLIN, 0});
            fds.push_back({c.err, POLLIN, 0});
        }
        poll(fds.data(), fds.size(), timeout_ms());
        if (fds[0].revents & POLLIN) signals();
        for (size_t i = 0; i < children_.size(); ++i) {
            Child& c = children_[i];
            if (fds[1 + 2 * i].revents) read_from(c, c.out, c.out_buf, true);
            if (fds[2 + 2 * i].revents) read_from(c, c.err, c.err_buf, false);
        }
        reap();
        kill_late();
        if (req_.draw_in_place && now() - drawn_at_ >= REDRAW_MS / 1000.0) draw({});
    }

    void signals() {
        for (const int sig : signals_.take()) {
            if (sig == SIGCHLD) continue; // reap() looks after every step
            if (sig == SIGINT && !asked_ && writing() > 0) {
                asked_ = true;
                tell("fwupgrade: " + std::to_string(writing()) + " of " +
                     std::to_string(children_.size()) +
                     " ports are being written; Ctrl-C again stops every port");
                continue;
            }
            stop_all(sig);
        }
    }

    int writing() const {
        int n = 0;
        for (const Child& c : children_)
            if (c.run.running && c.run.writing) ++n;
        return n;
    }

    void stop_all(int sig) {
        bool any = false;
        for (Child& c : children_)
            if (c.run.running && !c.run.told) {
                ::kill(c.run.pid, sig);
                c.run.told = true;
                c.run.told_with = sig;
                c.run.told_at = now();
                any = true;
            }
        if (any) tell("fwupgrade: stopping every port");
    }

    // A child writing its card holds a first SIGINT and warns, as the screen
    // program does; the operator has answered that here already, so it is
    // told again once it has taken the first (its warning came, or a second
    // later at the latest).
    void interrupt_again(Child& c) {
        if (!c.run.running || c.run.told_with != SIGINT || c.run.told_again) return;
        c.run.told_again = true;
        ::kill(c.run.pid, SIGINT);
    }

    void kill_late() {
        for (Child& c : children_)
            if (c.run.told && now() >= c.run.told_at + HOLD_TAKEN_S) interrupt_again(c);
        for (Child& c : children_)
            if (c.run.running && c.run.told && !c.run.killed &&
                now() >= c.run.told_at + req_.kill_after_ms / 1000.0) {
                ::kill(c.run.pid, SIGKILL);
                c.run.killed = true;
                char note[64];
                std::snprintf(note, sizeof note, "did not end %g s after being told",
                              req_.kill_after_ms / 1000.0);
                c.run.note = note;
                tell("fwupgrade: " + c.run.port + " " + note + ": killed");
            }
    }

    void reap() {
        for (Child& c : children_) {
            if (!c.run.running) continue;
            int status = 0;
            if (waitpid(c.run.pid, &status, WNOHANG) != c.run.pid) continue;
            // What the child wrote before it ended is still in its pipes:
            // its outcome decides its result, so take it in first.
            if (c.out >= 0) read_from(c, c.out, c.out_buf, true);
            if (c.err >= 0) read_from(c, c.err, c.err_buf, false);
            finish_run(c.run, status, now());
        }
    }

    void read_from(Child& c, int& fd, std::string& buf, bool events) {
        read_lines(fd, buf, [&](const std::string& text) { line(c, text, events); });
    }

    void line(Child& c, const std::string& text, bool events) {
        std::map<std::string, std::string> event;
        if (events && read_json_line(text, event)) {
            apply_event(c.run, event);
            if (json_) {
                std::fputs(text.c_str(), json_);
                std::fputc('\n', json_);
                std::fflush(json_);
            }
            return;
        }
        if (text.empty()) return;
        c.run.last_error = text;
        if (c.run.told && text.find("Ctrl-C again") != std::string::npos) interrupt_again(c);
        // The child's operator lines go out whole, each with its port.
        if (!req_.draw_in_place) {
            const std::string prefix = c.run.port + ": ";
            write_all(fileno(req_.err), (text.rfind(prefix, 0) == 0 ? text : prefix + text) + "\n");
        }
    }

    // A line of the parent's own, above the rows when they are drawn.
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
        s += "\033[2K" + rows_header(width) + "\n";
        for (const Child& c : children_)
            s += "\033[2K" + port_row(c.run, now(), width) + "\n";
        write_all(fileno(req_.err), s);
        drawn_ = static_cast<int>(children_.size()) + 1;
        drawn_at_ = now();
    }

    const MultiPortRequest& req_;
    Clock::time_point t0_;
    std::vector<Child> children_;
    std::FILE* json_ = nullptr;
    SignalPipe signals_;
    bool asked_ = false;
    int drawn_ = 0;
    double drawn_at_ = 0;
};

} // namespace

std::string trace_path_for(const std::string& trace, const std::string& port) {
    std::string name = port;
    for (char& c : name)
        if (c == '/') c = '_';
    return trace + "." + name;
}

int run_multi_port(const MultiPortRequest& request, std::vector<PortRun>* runs) {
    Parent parent(request);
    return parent.run(runs);
}
