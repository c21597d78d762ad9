// What the multi-port parent knows of each port's upgrade, taken from the
// JSON events of its child, and how it shows it: one row per port (redrawn
// in place on a terminal), and the summary table at the end.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

struct PortRun {
    std::string device; // as given to --device=
    std::string port;   // the port's name in the events

    // From the child's events.
    std::string old_ident, new_ident; // attach / identify: ati3
    std::string step;                 // the script command being run
    std::string status;               // the last status-line text
    std::string role;                 // file being sent
    long long bytes = 0, total = 0;
    double rate = 0, eta = -1;
    std::string result, reason; // outcome
    int outcome_exit = -1;
    bool writing = false; // a script step has run and no outcome came yet

    // The child process.
    pid_t pid = -1;
    bool running = false;
    bool told = false;       // told to end
    int told_with = 0;       // by this signal
    bool told_again = false; // a second SIGINT sent after the child's own hold
    double told_at = 0;      // when (seconds since the start)
    bool killed = false;     // killed for not ending within the time allowed
    std::string note;        // the parent's word on how it ended, or ""
    int signal = 0;          // the signal that ended it, 0 for none
    int exit = -1;           // the port's exit status once it ended
    double started = 0, ended = 0;
    std::string last_error; // the child's last line on standard error
};

// Printable ASCII only, so nothing a modem says acts on the terminal.
std::string shown(const std::string& text);
// The text shown, cut or padded to width.
std::string column(const std::string& text, size_t width);
// "[####....]" in width for the file being sent, blanks before one.
std::string progress_bar(const PortRun& run, size_t width);

// The port name the events use for a device: "ttyUSB0" for /dev/ttyUSB0,
// "pts/3" for /dev/pts/3, the name itself for a simulated card.
std::string port_name_for(const std::string& device);

// Takes one event of the port's child into run.
void apply_event(PortRun& run, const std::map<std::string, std::string>& event);

// Decides the port's exit status once its child has ended with the wait
// status given: its own exit, 128+N for a signal, and 1 for a child that
// ended with 0 but never reported a successful outcome.
void finish_run(PortRun& run, int wait_status, double now);

// What the result column says: the outcome, or how the child ended.
std::string result_text(const PortRun& run);

// One row: port, identification, step, bar, bytes, rate, time left,
// result; cut to width.
std::string port_row(const PortRun& run, double now, size_t width);

// The header line above the rows.
std::string rows_header(size_t width);

// 0 when every port succeeded, else the status of the first port (in the
// order given) that did not; *first gets its index, or -1.
int overall_exit(const std::vector<PortRun>& runs, int* first);

// The summary table: port, old and new version, result, time; then the
// exit status and the port it comes from.
std::string summary_table(const std::vector<PortRun>& runs);
