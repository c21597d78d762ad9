#include "app/ports_main.h"

#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/multi_port.h"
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
    return false;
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

} // namespace

bool wants_ports_main(const linux_options& o) {
    return o.list_ports || o.probe || (o.batch && (o.devices.size() > 1 || o.all_probed));
}

int ports_main(const linux_options& o, int argc, const char* const* argv) {
    if (!o.batch || (!o.all_probed && o.devices.size() <= 1)) {
        host::PortListing listing;
        listing.probe = o.probe;
        listing.json = o.json;
        listing.paths = o.devices;
        return host::list_ports(listing, stdout);
    }
    MultiPortRequest req;
    req.command.push_back(own_program(argv[0]));
    for (int i = 1; i < argc; ++i)
        if (!parents_own(argv[i])) req.command.push_back(argv[i]);
    req.command.push_back("--no-config");
    req.devices = o.devices;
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
    return run_multi_port(req);
}
