// The options of the Linux build, read and taken out of the command line
// before the tool's own keywords are: which machine the tool runs on (the
// simulated PC with a simulated card, or the host's ttys) and its knobs,
// and the unattended form with its reports.
#pragma once

#include <cstdio>
#include <limits>
#include <string>
#include <vector>

struct linux_options {
    bool help = false;                // --help
    bool version = false;             // --version
    bool sim = false;                 // --sim or --sim=N
    int sim_family = 0;               // N of --sim=N; 0: the card follows TYPE=
    double sim_speed = 1.0;           // --sim-speed=X, or max (SIM_SPEED_UNPACED)
    std::string sim_faults;           // --sim-fault=NAME[,NAME...]
    std::vector<std::string> sim_pnp; // --sim-pnp=ID[,ID...], 18 hex digits each
    std::string device;               // --device=PATH: the first of devices
    std::vector<std::string> devices; // every --device=A[,B...], in order
    bool list_ports = false;          // --list-ports
    bool probe = false;               // --probe
    bool all_probed = false;          // --all-probed
    bool batch = false;               // --batch
    bool json = false;                // --json or --json=FILE
    std::string json_path;            // FILE of --json=FILE; "" for standard output
    std::string trace_path;           // FILE of --trace=FILE
    bool no_file_check = false;       // --no-file-check: records sent unchecked
    // The history of passes.
    bool history = false;          // --history: print the rows
    std::string history_path;      // FILE of --history=FILE; "" for the default store
    bool no_history = false;       // --no-history
    std::string since;             // --since=DATE
    std::string history_port;      // --port=NAME
    bool failed = false;           // --failed
    bool csv = false;              // --csv
    bool skip_current = false;     // --skip-current
    bool station = false;          // --station: card after card on each port
    std::string config_path;       // FILE of --config=FILE
    bool no_config = false;        // --no-config: no configuration file read
    bool sim_knobs = false;        // a --sim-... option was given
    std::string error;             // why reading failed
    std::vector<const char*> rest; // the other arguments, argv[0] first
};

// The slowest and fastest simulated time against the wall clock.
constexpr double SIM_SPEED_MIN = 0.01;
constexpr double SIM_SPEED_MAX = 10000.0;
// --sim-speed=max: simulated time not paced by the wall clock.
constexpr double SIM_SPEED_UNPACED = std::numeric_limits<double>::infinity();

// Checks a --sim-fault list; false with the reason in *error. Supplied by
// the program (the simulated card's own parser); nullptr takes any list.
using fault_list_test = bool (*)(const std::string& list, std::string* error);

// Reads one argument into o: an option of the list below, or a keyword
// for the tool (kept in o.rest). 0, or -1 with o.error set for an option
// no one knows or a value that is not valid.
int read_linux_option(const char* arg, linux_options& o);
// 0 when read; -1 with o.error set for a value that is not valid or an
// option that needs another one it lacks.
int read_linux_options(int argc, const char* const* argv, linux_options& o,
                       fault_list_test faults_ok = nullptr);
// --help: usage lines, examples, the keywords, the options by what they
// are for (the exit statuses follow it).
void print_help(std::FILE* out);

// Called by the Linux and Windows entries before anything is opened: true,
// with the reason on err, for a word no keyword takes (which would run with
// the defaults it stood for) or --batch without TYPE=.
bool words_refused(const linux_options& o, std::FILE* err);
