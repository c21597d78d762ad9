#include "app/multi_view.h"

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

std::string get(const std::map<std::string, std::string>& m, const char* key) {
    const auto it = m.find(key);
    return it == m.end() ? std::string() : it->second;
}

std::string padded(const std::string& text, size_t width) {
    std::string s = shown(text);
    if (s.size() < width) s.append(width - s.size(), ' ');
    return s;
}

std::string amount(long long n) {
    char buf[32];
    if (n < 10000)
        std::snprintf(buf, sizeof buf, "%lld", n);
    else if (n < 10000000)
        std::snprintf(buf, sizeof buf, "%.1fK", static_cast<double>(n) / 1024);
    else
        std::snprintf(buf, sizeof buf, "%.1fM", static_cast<double>(n) / (1024 * 1024));
    return buf;
}

std::string minutes(double s) {
    if (s < 0) return "-";
    char buf[32];
    const long t = static_cast<long>(s + 0.5);
    std::snprintf(buf, sizeof buf, "%ld:%02ld", t / 60, t % 60);
    return buf;
}

constexpr size_t PORT_W = 8, ID_W = 10, STEP_W = 8, BAR_W = 10, BYTES_W = 11, RATE_W = 9, ETA_W = 5,
                 RESULT_W = 17;

} // namespace

std::string shown(const std::string& text) {
    std::string out;
    for (unsigned char c : text)
        out.push_back(c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?');
    return out;
}

std::string column(const std::string& text, size_t width) {
    std::string s = shown(text);
    if (s.size() > width) s.resize(width);
    s.append(width - s.size(), ' ');
    return s;
}

std::string progress_bar(const PortRun& run, size_t width) {
    if (run.total <= 0) return column("", width);
    std::string bar = "[";
    const size_t inner = width - 2;
    const size_t filled = static_cast<size_t>(static_cast<double>(inner) *
                                              static_cast<double>(std::min(run.bytes, run.total)) /
                                              static_cast<double>(run.total));
    bar.append(filled, '#');
    bar.append(inner - filled, '.');
    return bar + ']';
}

std::string port_name_for(const std::string& device) {
    return device.rfind("/dev/", 0) == 0 ? device.substr(5) : device;
}

void apply_event(PortRun& run, const std::map<std::string, std::string>& e) {
    const std::string event = get(e, "event");
    if (event == "attach") {
        run.old_ident = get(e, "ati3");
    } else if (event == "step") {
        run.step = get(e, "command");
        run.writing = run.result.empty();
    } else if (event == "status") {
        run.status = get(e, "text");
    } else if (event == "progress") {
        run.role = get(e, "role");
        run.bytes = std::atoll(get(e, "bytes").c_str());
        run.total = std::atoll(get(e, "total").c_str());
        run.rate = std::atof(get(e, "rate").c_str());
        const std::string eta = get(e, "eta");
        run.eta = eta.empty() || eta == "null" ? -1 : std::atof(eta.c_str());
    } else if (event == "identify") {
        run.new_ident = get(e, "ati3");
    } else if (event == "outcome") {
        run.result = get(e, "result");
        run.reason = get(e, "reason");
        const std::string exit = get(e, "exit");
        run.outcome_exit = exit.empty() ? -1 : std::atoi(exit.c_str());
        run.writing = false;
        run.eta = -1;
    }
    const std::string port = get(e, "port");
    if (!port.empty()) run.port = port;
}

void finish_run(PortRun& run, int wait_status, double now) {
    run.running = false;
    run.writing = false;
    run.ended = now;
    if (WIFSIGNALED(wait_status)) {
        run.signal = WTERMSIG(wait_status);
        run.exit = 128 + run.signal;
    } else {
        run.exit = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 1;
        // Success is the child's word for it, not only its exit status; a
        // card left alone as already current is no failure.
        if (run.exit == 0 && run.result != "success" && run.result != "current") run.exit = 1;
    }
}

std::string result_text(const PortRun& run) {
    if (run.running) {
        if (!run.result.empty()) return run.result;
        if (run.told) return "stopping";
        return run.writing ? "writing" : "running";
    }
    if (run.killed) return "killed";
    if (!run.result.empty())
        return run.exit == 0 ? run.result : run.result + " (" + std::to_string(run.exit) + ")";
    if (run.signal) return "ended by signal " + std::to_string(run.signal);
    if (run.exit == 0) return "success";
    return "ended without an outcome (" + std::to_string(run.exit) + ")";
}

std::string rows_header(size_t width) {
    std::string h = column("port", PORT_W) + ' ' + column("modem", ID_W) + ' ' +
                    column("step", STEP_W) + ' ' + column("", BAR_W) + ' ' +
                    column("bytes", BYTES_W) + ' ' + column("rate", RATE_W) + ' ' +
                    column("left", ETA_W) + ' ' + "result";
    if (h.size() > width) h.resize(width);
    return h;
}

std::string port_row(const PortRun& run, double now, size_t width) {
    (void)now;
    std::string bytes, rate;
    if (run.total > 0) bytes = amount(run.bytes) + "/" + amount(run.total);
    // The unit of the single port's progress line: whole bytes a second.
    if (run.rate > 0) rate = std::to_string(static_cast<long long>(run.rate + 0.5)) + " B/s";
    const std::string ident = run.new_ident.empty() ? run.old_ident : run.new_ident;
    std::string row =
        column(run.port, PORT_W) + ' ' + column(ident, ID_W) + ' ' + column(run.step, STEP_W) +
        ' ' + progress_bar(run, BAR_W) + ' ' + column(bytes, BYTES_W) + ' ' + column(rate, RATE_W) +
        ' ' + column(run.running ? minutes(run.eta) : "", ETA_W) + ' ' + shown(result_text(run));
    if (row.size() > width) row.resize(width);
    while (!row.empty() && row.back() == ' ')
        row.pop_back();
    return row;
}

int overall_exit(const std::vector<PortRun>& runs, int* first) {
    if (first) *first = -1;
    for (size_t i = 0; i < runs.size(); ++i)
        if (runs[i].exit != 0) {
            if (first) *first = static_cast<int>(i);
            return runs[i].exit < 0 ? 1 : runs[i].exit;
        }
    return 0;
}

std::string summary_table(const std::vector<PortRun>& runs) {
    size_t port_w = 4;
    for (const PortRun& r : runs)
        port_w = std::max(port_w, shown(r.port).size());
    std::string out = column("port", port_w) + "  " + column("old", ID_W) + "  " +
                      column("new", ID_W) + "  " + padded("result", RESULT_W) +
                      "  time      reason\n";
    int failed = 0;
    for (const PortRun& r : runs) {
        char time[32];
        std::snprintf(time, sizeof time, "%6.1f s", r.ended - r.started);
        const std::string result = result_text(r);
        std::string reason = r.note.empty() ? r.reason : r.note;
        if (reason.empty() && r.exit != 0) reason = r.last_error;
        if (reason.empty() && r.exit != 0 && !r.status.empty()) reason = r.status;
        std::string line = column(r.port, port_w) + "  " +
                           column(r.old_ident.empty() ? "-" : r.old_ident, ID_W) + "  " +
                           column(r.new_ident.empty() ? "-" : r.new_ident, ID_W) + "  " +
                           padded(result, RESULT_W) + "  " + time + "  " + shown(reason);
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        out += line + "\n";
        if (r.exit != 0) ++failed;
    }
    int first = -1;
    const int status = overall_exit(runs, &first);
    const std::string ports = std::to_string(runs.size()) + (runs.size() == 1 ? " port" : " ports");
    if (first < 0) {
        out += (runs.size() == 1 ? "" : "all ") + ports + " upgraded: exit status 0\n";
    } else {
        out += std::to_string(failed) + " of " + ports + " failed: exit status " +
               std::to_string(status) + " from " + shown(runs[size_t(first)].port) +
               ", the first port that failed\n";
    }
    return out;
}
