#include "app/report.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "app/exit_status.h"
#include "app/json_text.h"
#include "app/pass_cause.h"
#include "app/pass_history.h"
#include "app/progress_meter.h"
#include "modem/attach.h"
#include "modem/progress.h"
#include "platform/machine.h"
#include "platform/platform.h"
#include "screens/main_screen.h"
#include "screens/status_tap.h"
#include "settings/settings.h"

namespace {

// How often the figures of a transfer go out: the event stream every
// second, a terminal's line ten times a second, any other stderr every
// five seconds; all of them at each tenth of the file and at its end.
constexpr double JSON_PERIOD_S = 1.0;
constexpr double TTY_PERIOD_S = 0.1;
constexpr double LOG_PERIOD_S = 5.0;

struct progress_state {
    bool on = false;
    progress_figures f;
    double start = 0;
    double json_at = -1e9, err_at = -1e9;
    int json_tenth = -1, err_tenth = -1;
};

report_config cfg;
bool begun = false;
bool ended = false;
uint64_t origin_ns = 0;
uint64_t latest_ns = 0; // the latest look at the clock, never before origin_ns
std::string last_status;
std::string last_reason;
bool line_open = false; // a progress line waits for its line end (terminal)
progress_state prog;
int steps = 0;
bool user_break = false;
bool identity_refused = false;
const report_marks* marks = nullptr;
// Channels whose writes failed since report_begin (a full disk, a closed
// pipe), comma-separated: a report write never stops the upgrade.
std::string failures;
bool json_failed = false, err_failed = false;
std::string last_step; // the script step under way
std::string exit_text; // for stderr once the screen is gone
bool (*trace_ok)() = nullptr;

void note_failure(const char* channel) {
    if (failures.find(channel) != std::string::npos) return;
    if (!failures.empty()) failures += ", ";
    failures += channel;
}

// false when the descriptor took less than the whole text.
bool write_all(int fd, const std::string& s) {
    size_t done = 0;
    while (done < s.size()) {
        const ssize_t n = ::write(fd, s.data() + done, s.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false; // a closed pipe or a full disk ends the stream, not the upgrade
        done += static_cast<size_t>(n);
    }
    return true;
}

void emit(const char* event, const std::string& fields);

// A "status" event with its text.
void emit_status(const std::string& text) {
    std::string f;
    json_field(f, "text", text);
    emit("status", f);
}

// The operator's channel; a failure is noted once and the rest dropped.

void write_err(const std::string& s) {
    if (err_failed) return;
    if (!write_all(cfg.err_fd, s)) {
        err_failed = true;
        note_failure("stderr");
        emit_status(std::string("stderr could not be written: ") + std::strerror(errno));
    }
}

void emit(const char* event, const std::string& fields) {
    if (cfg.json_fd < 0) return;
    std::string s = "{\"v\":1";
    json_field(s, "t", report_now(), 3);
    json_field(s, "event", std::string(event));
    json_field(s, "port", cfg.port);
    s += fields;
    s += "}\n";
    if (json_failed) return;
    if (!write_all(cfg.json_fd, s)) {
        json_failed = true;
        note_failure(cfg.json_name);
        // Said where it can still be read.
        if (cfg.batch)
            write_err(cfg.port + ": " + cfg.json_name +
                      " could not be written: " + std::strerror(errno) + "\n");
    }
}

void err_line(const std::string& text) {
    if (!cfg.batch) return;
    std::string s;
    if (line_open) s += '\n';
    line_open = false;
    s += cfg.port + ": " + text + "\n";
    write_err(s);
}

// The width of the operator's terminal; 80 when it is none.
size_t err_columns() {
    const int cols = cfg.err_is_tty && cfg.err_columns ? cfg.err_columns(cfg.err_fd) : 0;
    return cols > 0 ? static_cast<size_t>(cols) : 80;
}

void note(const std::string& text) {
    if (marks && marks->note) marks->note(text.c_str());
}

// Counters a transfer shows on the status line many times a second: the
// progress line and event stand for them.
bool is_counter(const char* t) {
    if (std::strncmp(t, "Send line", 9) == 0 || std::strncmp(t, "Progress", 8) == 0) return true;
    const char* w = std::strstr(t, "WAIT");
    if (!w) return false;
    for (const char* p = t; *p; ++p)
        if (*p != '*' && (p < w || p >= w + 4)) return false;
    return true;
}

// Texts that say nothing about why a pass failed: the narration of the
// steps that every pass shows.
bool is_reason(const std::string& t) {
    static const char* const NARRATION[] = {"Modem error !!", "Left & Right",  "Init Modem",
                                            "Start ",         "End ",          "Upgrade over",
                                            "Initiate over",  "initiate over", "Erase current"};
    if (t.empty() || (t.size() >= 5 && t.compare(t.size() - 5, 5, "OK !!") == 0)) return false;
    for (const char* n : NARRATION)
        if (t.rfind(n, 0) == 0) return false;
    return true;
}

void on_status(const char* text) {
    if (!begun) return;
    if (prog.on && std::strcmp(text, "USER break") == 0) user_break = true;
    if (is_counter(text) || last_status == text) return;
    last_status = text;
    if (is_reason(last_status)) last_reason = last_status;
    emit_status(last_status);
    err_line(last_status);
}

void on_box(const char* top, const char* top2, const char* msg) {
    if (!begun) return;
    std::string text;
    for (const char* part : {top, top2, msg}) {
        if (!part || std::strcmp(part, " ") == 0 || !*part) continue;
        if (!text.empty()) text += "  ";
        text += part;
    }
    // The identification the card gave lacks the ATI3=/ATH3= text: the
    // script's own queries and the reading after the upgrade show these.
    if (msg && (std::strcmp(msg, "ATI3 error!!") == 0 || std::strcmp(msg, "ATI0 error!!") == 0 ||
                std::strcmp(msg, "ATH3 error!!") == 0))
        identity_refused = true;
    if (msg && std::strcmp(msg, "Upgrade another card?!") == 0) return; // the outcome says it
    err_line("[" + text + "]");
}

void on_step(const char* command) {
    ++steps;
    last_step = command;
    prog.on = false;
    std::string f;
    json_field(f, "command", std::string(command));
    emit("step", f);
    if (marks && marks->step) marks->step(command);
}

void on_file(int role, long total, int) {
    prog = progress_state{};
    prog.on = true;
    prog.f.role = role;
    prog.f.total = total;
    prog.start = report_now();
}

void on_advance(long bytes, int lines, long wire, long pending) {
    if (!prog.on || (cfg.json_fd < 0 && !cfg.batch)) return;
    const double now = report_now();
    progress_figures& f = prog.f;
    // Bytes count once they have left the UART: those still in the ring
    // are taken off (at most as many as there are). At the end of the file
    // they are counted with the time the line takes to carry them.
    const bool end = bytes >= f.total;
    const long waiting = end ? 0 : pending;
    f.bytes = bytes > waiting ? bytes - waiting : 0;
    f.wire = wire > waiting ? wire - waiting : 0;
    f.lines = lines;
    f.seconds = now - prog.start + (end ? pending / LINE_BYTES_PER_S : 0);
    const int tenth = f.percent() / 10;
    const bool last = f.bytes >= f.total;
    if (cfg.json_fd >= 0 &&
        (now - prog.json_at >= JSON_PERIOD_S || tenth != prog.json_tenth || last)) {
        prog.json_at = now;
        prog.json_tenth = tenth;
        std::string s;
        json_field(s, "role", std::string(role_name(f.role)));
        json_field(s, "bytes", static_cast<long long>(f.bytes));
        json_field(s, "total", static_cast<long long>(f.total));
        json_field(s, "lines", static_cast<long long>(f.lines));
        json_field(s, "rate", f.rate(), 1);
        json_field(s, "efficiency", f.efficiency(), 3);
        json_field(s, "eta", f.eta(), 1);
        emit("progress", s);
    }
    if (last) prog.on = false; // the end of the file comes once
    if (!cfg.batch) return;
    const double period = cfg.err_is_tty ? TTY_PERIOD_S : LOG_PERIOD_S;
    if (now - prog.err_at < period && tenth == prog.err_tenth && !last) return;
    prog.err_at = now;
    prog.err_tenth = tenth;
    // The line with its port fits the terminal (80 columns when it is none).
    const size_t prefix = cfg.port.size() + 2;
    const size_t columns = err_columns();
    const size_t width = columns > prefix + 20 ? columns - prefix - 1 : 20;
    const std::string text = progress_text(f, cfg.err_is_tty, width);
    if (cfg.err_is_tty) {
        write_err("\r" + cfg.port + ": " + text + "\033[K");
        line_open = true;
    } else {
        err_line(text);
    }
}

void on_resend(int line, const char* reason) {
    std::string f;
    json_field(f, "line", static_cast<long long>(line));
    json_field(f, "reason", std::string(reason));
    emit("resend", f);
}

const progress_hooks HOOKS = {on_step, on_file, on_advance, on_resend};
const status_taps TAPS = {on_status, on_box};

long long file_size(const char* name) {
    struct stat st {};
    return ::stat(name, &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

void add_file(std::string& list, const char* role, const char* screen_name) {
    // The name as the file system has it: the screen's code page is not
    // what a script reading the events looks for.
    char name[LONG_NAME_SIZE];
    name_to_host(screen_name, name, sizeof name);
    if (list.size() > 1) list += ',';
    std::string f = "{";
    json_string(f, std::string("role"));
    f += ':';
    json_string(f, std::string(role));
    json_field_name(f, "path", std::string(name));
    json_field(f, "size", file_size(name));
    list += f + "}";
}

void identification(const char* event) {
    std::string f;
    json_field(f, "ati3", std::string(n_ati3));
    json_field(f, "ath3", std::string(n_ath3));
    emit(event, f);
}

} // namespace

double report_now() {
    pc::Machine* m = pc::Machine::current_or_null();
    // An observer's look can meet the time the program holds still (on the
    // host, interrupts off), older than the start or than the last look: a
    // report's time never goes back (it wrapped to 18446744073 s before).
    const uint64_t now = std::max(m ? m->peek_ns() : origin_ns, latest_ns);
    latest_ns = now;
    return static_cast<double>(now - origin_ns) / 1e9;
}

void report_begin(const report_config& c) {
    cfg = c;
    begun = true;
    ended = false;
    pc::Machine* m = pc::Machine::current_or_null();
    origin_ns = m ? m->peek_ns() : 0;
    latest_ns = origin_ns;
    progress_observe(&HOOKS);
    status_observe(&TAPS);
}

bool report_batch() {
    return begun && cfg.batch;
}

void report_pass_start() {
    steps = 0;
    user_break = false;
    identity_refused = false;
    last_reason.clear();
    last_status.clear();
    if (!begun) return;
    pass_history_start();
    std::string files = "[";
    add_file(files, "firmware", file3_name);
    if (loadini_on == 1 && std::strcmp(file2_name, "NONE") != 0)
        add_file(files, action == 1 ? "loader" : "init", file2_name);
    files += "]";
    std::string f;
    json_field(f, "type", static_cast<long long>(saction));
    json_field_raw(f, "files", files);
    json_field(f, "path", cfg.path);
    json_field(f, "speed", 115200LL);
    json_field_bool(f, "file_check", file_check_on == 1);
    emit("start", f);
}

void report_open(int modem) {
    if (modem != 0) return;
    std::string f;
    json_field(f, "com", static_cast<long long>(com_port));
    json_field(f, "irq", static_cast<long long>(com_irq));
    emit("open", f);
}

void report_attach() {
    note(std::string("attach ") + n_ati3 + " / " + n_ath3);
    identification("attach");
    pass_history_attach();
}

void report_identify() {
    identification("identify");
    pass_history_identify();
}

void report_outcome(const pass_outcome& o) {
    prog.on = false;
    std::string f;
    json_field(f, "result", std::string(o.result));
    json_field(f, "reason", o.reason);
    if (*o.cause) {
        json_field(f, "cause", std::string(o.cause));
        json_field(f, "hint", o.hint);
    }
    json_field(f, "exit", static_cast<long long>(o.exit));
    json_field_bool(f, "verified", o.verified);
    emit("outcome", f);
    note(std::string("outcome ") + o.result + " exit " + std::to_string(o.exit));
    err_line(std::string(o.result) + " (exit " + std::to_string(o.exit) + "): " + o.reason);
    if (*o.cause) err_line(std::string(o.cause) + ": " + o.hint);
}

void report_end(int exit_status) {
    if (!begun || ended) return;
    ended = true;
    std::string f;
    json_field(f, "exit", static_cast<long long>(exit_status));
    emit("end", f);
    note("end exit " + std::to_string(exit_status));
    if (line_open) write_err("\n");
    line_open = false;
}

void report_interrupted(int exit_status) {
    if (!begun) return;
    std::string phase = prog.on             ? std::string(role_name(prog.f.role)) + " transfer"
                        : last_step.empty() ? std::string("script")
                                            : "step " + last_step;
    prog.on = false;
    pass_outcome o;
    o.result = "interrupted";
    o.reason = std::string(INTERRUPTED_TEXT) + " (in the " + phase + ")";
    o.exit = exit_status;
    o.cause = CAUSE_INTERRUPTED;
    o.hint = cause_hint(o.cause);
    std::string f;
    json_field(f, "result", std::string(o.result));
    json_field(f, "reason", std::string(INTERRUPTED_TEXT));
    json_field(f, "exit", static_cast<long long>(exit_status));
    json_field_bool(f, "verified", false);
    json_field(f, "phase", phase);
    json_field(f, "cause", std::string(o.cause));
    json_field(f, "hint", o.hint);
    emit("outcome", f);
    note("outcome interrupted in " + phase);
    err_line("interrupted (exit " + std::to_string(exit_status) + ") in the " + phase + ": " +
             INTERRUPTED_TEXT);
    err_line(std::string(o.cause) + ": " + o.hint);
    pass_history_end(o);
}

void report_trace_by(bool (*ok)()) {
    trace_ok = ok;
}

const std::string& report_exit_text() {
    return exit_text;
}

int report_final_status(int status) {
    if (trace_ok && !trace_ok() && failures.find("the trace") == std::string::npos) {
        note_failure("the trace");
        err_line("the trace could not be written whole");
        emit_status("the trace could not be written whole");
    }
    if (status != EXIT_UPGRADED || failures.empty()) return status;
    const std::string text = "upgraded, but " + failures + " could not be written whole";
    err_line(text);
    // The screen says it now; stderr once the terminal is given back.
    if (!cfg.batch) {
        reason_line(text.c_str());
        exit_text = text;
    }
    return EXIT_REPORT_LOST;
}

void report_say(const std::string& text) {
    err_line(text);
}

int report_steps_in_pass() {
    return steps;
}

bool report_user_break() {
    return user_break;
}

bool report_identity_refused() {
    return identity_refused;
}

std::string report_last_reason() {
    return last_reason;
}

void report_mark_to(const report_marks* m) {
    marks = m;
}

void report_reset_for_tests() {
    cfg = report_config{};
    begun = false;
    ended = false;
    origin_ns = 0;
    latest_ns = 0;
    last_status.clear();
    last_reason.clear();
    line_open = false;
    prog = progress_state{};
    steps = 0;
    user_break = false;
    identity_refused = false;
    marks = nullptr;
    failures.clear();
    json_failed = err_failed = false;
    last_step.clear();
    exit_text.clear();
    trace_ok = nullptr;
    progress_observe(nullptr);
    status_observe(nullptr);
}
