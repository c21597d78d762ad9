#include "app/linux_options.h"

#include "app/options.h"
#include "history/query.h"

#include <cstdlib>
#include <cstring>

namespace {

bool starts(const char* s, const char* prefix) {
    return std::strncmp(s, prefix, std::strlen(prefix)) == 0;
}

// Splits a comma-separated list, leaving out empty items.
std::vector<std::string> split(const std::string& list) {
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        const size_t comma = list.find(',', start);
        std::string item = list.substr(start, comma - start);
        if (!item.empty()) out.push_back(item);
        if (comma == std::string::npos) return out;
        start = comma + 1;
    }
}

bool is_pnp_id(const std::string& s) {
    if (s.size() != 18) return false;
    for (char c : s)
        if (!std::strchr("0123456789abcdefABCDEF", c)) return false;
    return true;
}

} // namespace

int read_linux_option(const char* a, linux_options& o) {
    if (std::strcmp(a, "--help") == 0 || std::strcmp(a, "-h") == 0) {
        o.help = true;
    } else if (std::strcmp(a, "--version") == 0 || std::strcmp(a, "-V") == 0) {
        o.version = true;
    } else if (std::strcmp(a, "--sim") == 0) {
        o.sim = true;
    } else if (starts(a, "--sim=")) {
        o.sim = true;
        const char* v = a + 6;
        if (std::strlen(v) != 1 || *v < '1' || *v > '4') {
            o.error = std::string("--sim=N takes a chipset type 1 to 4: ") + a;
            return -1;
        }
        o.sim_family = *v - '0';
    } else if (starts(a, "--sim-speed=")) {
        o.sim_knobs = true;
        char* end = nullptr;
        o.sim_speed =
            std::strcmp(a + 12, "max") == 0 ? SIM_SPEED_UNPACED : std::strtod(a + 12, &end);
        if (end != nullptr && (end == a + 12 || *end != '\0' || !(o.sim_speed >= SIM_SPEED_MIN) ||
                               !(o.sim_speed <= SIM_SPEED_MAX))) {
            o.error = std::string("--sim-speed=X takes a number from 0.01 to 10000 or max: ") + a;
            return -1;
        }
    } else if (starts(a, "--sim-fault=")) {
        o.sim_knobs = true;
        if (!o.sim_faults.empty()) o.sim_faults += ",";
        o.sim_faults += a + 12;
    } else if (starts(a, "--sim-pnp=")) {
        o.sim_knobs = true;
        for (const std::string& id : split(a + 10)) {
            if (!is_pnp_id(id)) {
                o.error = "--sim-pnp takes identifiers of 18 hex digits: " + id;
                return -1;
            }
            o.sim_pnp.push_back(id);
        }
    } else if (starts(a, "--device=")) {
        const std::vector<std::string> paths = split(a + 9);
        if (paths.empty()) {
            o.error = "--device=PATH needs a tty path";
            return -1;
        }
        o.devices.insert(o.devices.end(), paths.begin(), paths.end());
        o.device = o.devices.front();
    } else if (std::strcmp(a, "--list-ports") == 0) {
        o.list_ports = true;
    } else if (std::strcmp(a, "--probe") == 0) {
        o.probe = true;
    } else if (std::strcmp(a, "--all-probed") == 0) {
        o.all_probed = true;
    } else if (std::strcmp(a, "--batch") == 0) {
        o.batch = true;
    } else if (std::strcmp(a, "--json") == 0) {
        o.json = true;
        o.json_path.clear();
    } else if (starts(a, "--json=")) {
        o.json = true;
        o.json_path = a + 7;
        if (o.json_path.empty()) {
            o.error = "--json=FILE needs a file name (--json alone writes to standard output)";
            return -1;
        }
    } else if (starts(a, "--trace=")) {
        o.trace_path = a + 8;
        if (o.trace_path.empty()) {
            o.error = "--trace=FILE needs a file name";
            return -1;
        }
    } else if (std::strcmp(a, "--no-file-check") == 0) {
        o.no_file_check = true;
    } else if (std::strcmp(a, "--history") == 0) {
        o.history = true;
    } else if (starts(a, "--history=")) {
        o.history_path = a + 10;
        if (o.history_path.empty()) {
            o.error = "--history=FILE needs a file name (--history alone prints the rows)";
            return -1;
        }
    } else if (std::strcmp(a, "--no-history") == 0) {
        o.no_history = true;
    } else if (starts(a, "--since=")) {
        o.since = a + 8;
        if (history_since_ok(o.since) != 0) {
            o.error = std::string("--since=DATE takes YYYY-MM-DD[THH:MM[:SS]] (UTC): ") + a;
            return -1;
        }
    } else if (starts(a, "--port=")) {
        o.history_port = a + 7;
    } else if (std::strcmp(a, "--failed") == 0) {
        o.failed = true;
    } else if (std::strcmp(a, "--csv") == 0) {
        o.csv = true;
    } else if (std::strcmp(a, "--skip-current") == 0) {
        o.skip_current = true;
    } else if (std::strcmp(a, "--station") == 0) {
        o.station = true;
    } else if (starts(a, "--config=")) {
        o.config_path = a + 9;
        if (o.config_path.empty()) {
            o.error = "--config=FILE needs a file name";
            return -1;
        }
    } else if (std::strcmp(a, "--no-config") == 0) {
        o.no_config = true;
    } else if (starts(a, "--")) {
        o.error = std::string("unknown option: ") + a;
        return -1;
    } else {
        o.rest.push_back(a);
    }
    return 0;
}

int read_linux_options(int argc, const char* const* argv, linux_options& o,
                       fault_list_test faults_ok) {
    o.rest.clear();
    if (argc > 0) o.rest.push_back(argv[0]);
    o.sim_knobs = false;
    for (int i = 1; i < argc; ++i)
        if (read_linux_option(argv[i], o) != 0) return -1;
    // With --sim, --device names the simulated cards (sim1,sim2,...).
    for (const std::string& d : o.devices)
        if (o.sim && d.find('/') != std::string::npos) {
            o.error = "with --sim, --device names simulated cards (sim1,sim2,...), not ttys";
            return -1;
        }
    if (o.all_probed && o.sim) {
        o.error = "--all-probed looks at real ports; --sim takes --device=sim1,sim2,...";
        return -1;
    }
    if (!o.sim && o.sim_knobs) {
        o.error = "--sim-fault, --sim-pnp and --sim-speed need --sim";
        return -1;
    }
    if (faults_ok && !o.sim_faults.empty() && !faults_ok(o.sim_faults, &o.error)) {
        o.error = "--sim-fault: " + o.error;
        return -1;
    }
    if (o.station && (!o.batch || o.sim)) {
        o.error = o.sim ? "--station waits for cards on real ports, not simulated ones"
                        : "--station needs --batch (it runs card after card unattended)";
        return -1;
    }
    if (o.no_config && !o.config_path.empty()) {
        o.error = "--config=FILE and --no-config: give one or the other";
        return -1;
    }
    if (o.no_history && (o.history || !o.history_path.empty())) {
        o.error = "--no-history with --history: keep one";
        return -1;
    }
    if (!o.history && (!o.since.empty() || !o.history_port.empty() || o.failed || o.csv)) {
        o.error = "--since, --port, --failed and --csv choose what --history prints: give "
                  "--history";
        return -1;
    }
    if (o.history && o.csv && o.json) {
        o.error = "--history prints a table, --json or --csv: give one of them";
        return -1;
    }
    if (o.json && o.json_path.empty() && !o.batch && !o.list_ports && !o.probe && !o.history) {
        o.error = "--json without a FILE writes to standard output, which the screen uses: "
                  "give --batch or --json=FILE";
        return -1;
    }
    return 0;
}

void print_help(std::FILE* out) {
    // One layout, in the style of the other tools of a Linux machine; the
    // old usage text stays for "/?" and after an option error.
    std::fputs("Usage: fwupgrade [KEYWORD...] [OPTION...]          the screen program\n"
               "       fwupgrade --batch TYPE=N FILE=PATH [KEYWORD...] [OPTION...]\n"
               "       fwupgrade --history [--json|--csv] [--since=DATE] [--port=NAME]\n"
               "                           [--failed]\n"
               "       fwupgrade --list-ports [--probe] [--json] [--device=PATH,...]\n"
               "       fwupgrade /?                                the old usage text\n"
               "Rewrites the flash firmware of a modem over a serial line: the modem's\n"
               "chipset type, the upgrade file and the port, confirmed on an 80 x 25 screen\n"
               "(or given on the command line with --batch).\n"
               "\n"
               "Examples:\n"
               "  fwupgrade --sim TYPE=2 FILE=samples/RCFW.S37      the demo, a simulated card\n"
               "  fwupgrade --device=/dev/ttyUSB0 TYPE=2 FILE=NEW.S37\n"
               "                                                    a real modem, on the screen\n"
               "  fwupgrade --batch --json --device=/dev/ttyUSB0 TYPE=2 FILE=NEW.S37 >run.jsonl\n"
               "                                                    unattended, with events\n"
               "  fwupgrade --list-ports --probe                    which port has which modem\n"
               "\n"
               "Keywords (any case; a word no keyword takes is refused):\n"
               "  TYPE=N      chipset: 1 TI, 2 ROCKWELL, 3 ISDN, 4 LUCENT (--batch needs it)\n"
               "  FILE=PATH   the upgrade file: .HEX (TYPE 1, 4), .S37 (2), .ABS (3)\n"
               "  IFILE=PATH  the init file: for TYPE 2 a loader instead of the built-in\n"
               "              one, for TYPE 3 the boot block, for TYPE 4 the flash loader\n"
               "              (FLASHLDR.HEX)\n"
               "  COM=N       COM port 1 to 4 (/dev/ttyS0 to /dev/ttyS3 without --device=)\n"
               "  IRQ=N       its interrupt line: 3, 4, 5, 7, 8, 9, 10, 11 or 12\n"
               "  ATI3=TEXT   text the new identification must hold (ATI0=TEXT the same)\n"
               "  ATI0=TEXT   the same as ATI3= (TYPE 3 asks ATI0)\n"
               "  ATH3=TEXT   text the card's ATH3 answer must hold\n"
               "  ACT=N       the script selector itself (0, 1, 3 or 4), as TYPE= sets it\n"
               "  PNP         configure the ISA Plug and Play modem card before each pass\n"
               "  ID=TEXT     only Plug and Play cards whose identifier holds TEXT (up to 4)\n"
               "  ERASE       TYPE 3: the init file also erases the boot block\n"
               "  TAVO        preset mode: TYPE 2, the parameter screen left out\n"
               "  DEBUG       every command and raw answer on the status line\n"
               "\n",
               out);
    std::fputs("The port:\n"
               "  --device=PATH        the tty behind the COM port (default /dev/ttyS0 to\n"
               "                       /dev/ttyS3 for COM1 to COM4)\n"
               "\n"
               "Unattended:\n"
               "  --batch              one pass with no operator and no terminal: the values\n"
               "                       come from the command line; ends with the exit status\n"
               "                       below; messages and progress on standard error\n"
               "  --json[=FILE]        the run's events as JSON Lines on standard output\n"
               "                       (--batch only) or into FILE\n"
               "  --trace=FILE         every byte on the line both ways with its time, the\n"
               "                       modem lines and a mark at each script step\n"
               "  --no-file-check      send files whose records the check refuses (a loader\n"
               "                       format it does not know), with a warning; by default\n"
               "                       the records are checked in the format of the TYPE\n"
               "                       before the port is opened (exit 6 with FILE:LINE)\n"
               "  --batch --device=A,B,... (or --device=A --device=B, or --all-probed)\n"
               "                       upgrades every port at the same time, one child\n"
               "                       process each; a row per port, a summary at the end;\n"
               "                       exit 0 only when every port succeeded, else the\n"
               "                       status of the first that failed; --trace=FILE gives\n"
               "                       each port FILE.PORT (\"/\" in PORT as \"_\")\n"
               "  --station            with --batch: card after card on each port until\n"
               "                       Ctrl-C: waits for a card (the port there and a modem\n"
               "                       answering, probed once a second), upgrades it, rings\n"
               "                       the bell (twice on failure), then waits until that\n"
               "                       card goes (the port gone, no answer, another\n"
               "                       identification); a line per card, counts per port;\n"
               "                       --trace=FILE gives each card FILE.PORT.N\n"
               "\n"
               "History (one row per pass, in an SQLite file):\n"
               "  --history=FILE       the store to write and read (default\n"
               "                       $XDG_STATE_HOME/fwupgrade/history.sqlite3, else\n"
               "                       ~/.local/state/fwupgrade/history.sqlite3)\n"
               "  --no-history         write no row\n"
               "  --history            print the rows, newest first, as a table that fits\n"
               "                       the terminal; --json: JSON Lines; --csv: CSV\n"
               "  --since=DATE         with --history: rows from DATE (YYYY-MM-DD[THH:MM], UTC)\n"
               "  --port=NAME          with --history: rows of that port (name, path, by-id)\n"
               "  --failed             with --history: rows that did not end in success\n"
               "  --csv                with --history: CSV for a spreadsheet\n"
               "  --skip-current       a card that already runs FILE is left alone (exit 0,\n"
               "                       result current): its identification at the attach\n"
               "                       holds the ATI3=/ATH3= texts, or without them is the one\n"
               "                       a successful pass of the same file left in the history\n"
               "\n"
               "Finding ports:\n"
               "  --list-ports         the serial ports of the machine, one a line: path,\n"
               "                       driver, USB identity, by-id link, whether in use\n"
               "  --probe              the same, with what answers on each free port (the\n"
               "                       attach's probe and the identification, at most 3 s);\n"
               "                       with --device=PATH,... (either) only those ttys\n"
               "  --all-probed         with --batch: every port where --probe finds a modem\n"
               "                       of TYPE=\n"
               "\n",
               out);
    std::fputs("Simulation (no hardware):\n"
               "  --sim                run on the simulated PC with a simulated modem card\n"
               "                       of the chipset type each pass runs: the TYPE on that\n"
               "                       pass's parameter screen (TYPE= fills it; TAVO: 2)\n"
               "  --sim=N              the same with a card of chipset type N (1 to 4),\n"
               "                       whatever TYPE says\n"
               "  --sim-speed=X        simulated time runs X times the wall clock (default 1);\n"
               "                       max: as fast as it runs\n"
               "  --sim-fault=NAME,... faults of the simulated card:\n"
               "                       silent, wrong-chip, default-driver, erase-offer,\n"
               "                       boot, rom-loader, dcd-stuck, nok-always, nok2=LINE,\n"
               "                       nok3=LINE, stall=LINE:MS, slow=MS, cts-low=BYTE:MS,\n"
               "                       drop=BYTE, corrupt=BYTE, hangup=BYTE\n"
               "  --sim-pnp=ID,...     Plug and Play cards on the simulated bus, each its nine\n"
               "                       identifier bytes as 18 hex digits; the first is the\n"
               "                       modem card, whose port appears once it is configured\n"
               "  --sim --device=sim1,sim2,...\n"
               "                       one simulated card per name, the names as ports\n"
               "\n"
               "Configuration (bench defaults):\n"
               "  --config=FILE        read FILE before the command line: its keywords and\n"
               "                       options, one a line, '#' begins a comment line; a\n"
               "                       word the command line gives again is the command\n"
               "                       line's; an unknown line is refused (FILE:LINE)\n"
               "  --no-config          read no configuration file\n"
               "                       Without either: $XDG_CONFIG_HOME/fwupgrade/config\n"
               "                       (~/.config/fwupgrade/config), or when it does not\n"
               "                       exist /etc/fwupgrade.conf\n"
               "\n"
               "Other:\n"
               "  --help, -h           this text\n"
               "  --version, -V        the program's version\n"
               "\n",
               out);
}

bool words_refused(const linux_options& o, std::FILE* err) {
    const int n = static_cast<int>(o.rest.size());
    const char* hint = "";
    if (const char* w = unknown_word(n, o.rest.data(), &hint)) {
        if (*hint)
            std::fprintf(err, "fwupgrade: unknown word %s (did you mean %s?); see --help\n", w,
                         hint);
        else
            std::fprintf(err, "fwupgrade: unknown word %s; see --help\n", w);
        return true;
    }
    if (o.batch && !has_word(n, o.rest.data(), "TYPE=") && !has_word(n, o.rest.data(), "TAVO")) {
        std::fprintf(err, "fwupgrade: --batch needs TYPE= (1:TI 2:ROCKWELL 3:ISDN 4:LUCENT); "
                          "see --help\n");
        return true;
    }
    return false;
}
