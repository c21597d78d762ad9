#include "app/ports_main.h"

#include <signal.h>
#include <strings.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/multi_port.h"
#include "app/station.h"
#include "host/port_report.h"

namespace {

bool starts(const char* s, const char* prefix) {
    return std::strncmp(s, prefix, std::strlen(prefix)) == 0;
}

// The options the parent acts on itself; every other argument goes to each
// child as given.
bool parents_own(const char* a) {
    for (const char* whole :
         {"--all-probed", "--json", "--batch", "--probe", "--list-ports", "--no-config"})
        if (std::strcmp(a, whole) == 0) return true;
    for (const char* prefix : {"--device=", "--json=", "--trace=", "--config="})
        if (starts(a, prefix)) return true;
    return std::strcmp(a, "--station") == 0;
}

std::string own_program(const char* argv0) {
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return argv0;
    path[n] = '\0';
    return path;
}

// The chipset type the command line asks for (TYPE=, as the option reader
// takes it; 1 when none is given).
int type_asked(const linux_options& o) {
    int type = 1;
    for (size_t i = 1; i < o.rest.size(); ++i)
        if (strncasecmp(o.rest[i], "TYPE=", 5) == 0) type = std::atoi(o.rest[i] + 5);
    return type;
}

// A signal during a probe ends it at once, each tty put back as it was.
volatile std::sig_atomic_t g_probes_ended = 0;

void end_probes(int sig) {
    g_probes_ended = sig;
}

void end_probes_on_signals(host::ProbeTiming& timing) {
    struct sigaction sa {};
    sa.sa_handler = end_probes;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP})
        sigaction(sig, &sa, nullptr);
    timing.cancel = &g_probes_ended;
}

// The COM port the command line asks for (COM=, 1 to 4; 1 when none is).
int com_asked(const linux_options& o) {
    int com = 1;
    for (size_t i = 1; i < o.rest.size(); ++i)
        if (strncasecmp(o.rest[i], "COM=", 4) == 0) com = std::atoi(o.rest[i] + 4);
    return com >= 1 && com <= 4 ? com : 1;
}

// The station over the ports chosen: each card's pass is the multi-port
// child's, the probe --probe's.
int station_main(const MultiPortRequest& ports) {
    StationRequest req;
    req.command = ports.command;
    req.probe = {ports.command[0], "--list-ports", "--probe", "--json", "--no-config"};
    req.devices = ports.devices;
    req.trace = ports.trace;
    req.json = ports.json;
    req.json_path = ports.json_path;
    req.draw_in_place = ports.draw_in_place;
    req.bell = isatty(2) == 1;
    return run_station(req);
}

} // namespace

bool wants_ports_main(const linux_options& o) {
    return o.list_ports || o.probe ||
           (o.batch && (o.devices.size() > 1 || o.all_probed || o.station));
}

int ports_main(const linux_options& o, int argc, const char* const* argv) {
    // A listing asked for is a listing, whatever the defaults add to it
    // (--batch --station in a bench's configuration file).
    if (o.list_ports || o.probe || !o.batch ||
        (!o.all_probed && !o.station && o.devices.size() <= 1)) {
        host::PortListing listing;
        listing.probe = o.probe;
        listing.json = o.json;
        listing.paths = o.devices;
        if (o.probe) end_probes_on_signals(listing.timing);
        const int status = host::list_ports(listing, stdout);
        return g_probes_ended ? 128 + g_probes_ended : status;
    }
    MultiPortRequest req;
    req.command.push_back(own_program(argv[0]));
    for (int i = 1; i < argc; ++i)
        if (!parents_own(argv[i])) req.command.push_back(argv[i]);
    req.command.push_back("--no-config");
    req.devices = o.devices;
    // The station on the default port: the tty of COM=.
    if (o.station && !o.all_probed && req.devices.empty())
        req.devices.push_back("/dev/ttyS" + std::to_string(com_asked(o) - 1));
    if (o.all_probed) {
        // The probe's rows tell the operator what was found where.
        host::PortListing listing;
        listing.probe = true;
        listing.paths = o.devices;
        std::vector<host::FoundPort> found;
        if (host::list_ports(listing, stderr, &found) != 0) return 3;
        const int type = type_asked(o);
        req.devices.clear();
        for (const host::FoundPort& f : found)
            if (f.probe.family == type) req.devices.push_back(f.port.path);
        if (req.devices.empty()) {
            std::fprintf(stderr, "fwupgrade: no port answered with a modem of TYPE %d\n", type);
            return 4;
        }
    }
    req.trace = o.trace_path;
    req.json = o.json;
    req.json_path = o.json_path;
    req.draw_in_place = isatty(2) && !(o.json && o.json_path.empty() && isatty(1));
    if (o.station) return station_main(req);
    return run_multi_port(req);
}
