// --list-ports and --probe: the serial ports, one row (or one JSON object)
// each, with what answered on them.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "host/port_list.h"
#include "host/port_lock.h"
#include "host/port_probe.h"

namespace host {

// The port name of the events: the tty's path below /dev ("ttyUSB0",
// "pts/3"), or the path itself when it is elsewhere.
std::string port_name_of(const std::string& path);

// A value for a row: as it is when it is plain, else quoted with \" \\ and
// \xNN for every byte that is not printable ASCII, so that no string a
// device reports can act on the terminal.
std::string row_value(const std::string& text);
// A JSON string, quotes included, in plain ASCII: as in the event stream,
// each byte is one character (0x80-0xFF as U+0080-U+00FF), and every one
// outside printable ASCII is a \u escape.
std::string json_text(const std::string& text);

// One row: path, driver=, usb=, manufacturer=, product=, serial=, by-id=,
// then "free", in-use=WHO or error=WHY; with a probe, what answered.
std::string port_row(const PortInfo& p, const ProbeResult* probe);
// The same as one JSON object of event "port" (no line end).
std::string port_json(const PortInfo& p, const ProbeResult* probe, double t);

// A port given by path (--device=), as far as it can be told without udev.
PortInfo port_at(const std::string& path);

struct PortListing {
    bool probe = false;
    bool json = false;
    std::vector<std::string> paths; // empty: every port udev lists
    std::string lock_dir = port_lock_dir();
    ProbeTiming timing;
};

// Looks (and probes, each free port at the same time as the others) and
// writes the rows to out; the ports and their probes in rows' order go to
// *found when given. 0, or 3 when the ports cannot be enumerated.
struct FoundPort {
    PortInfo port;
    ProbeResult probe;
};
int list_ports(const PortListing& request, std::FILE* out, std::vector<FoundPort>* found = nullptr);

} // namespace host
