// The station (--batch --station): each port takes card after card until
// the operator ends it. A port waits for a card (its path there, looked at
// at once when udev says a tty came and else once a second, and a modem
// answering the probe, a child of this program with --probe), upgrades it
// with a child pass as several ports do (--batch --json --device=PORT),
// counts it, tells it in one line and with the bell (twice on failure),
// then waits until that card goes (station_card).
//
// Ctrl-C while no card is being written ends every port at once; while
// one is, it is asked about once: no port takes a next card, the cards
// being written are finished, and the next Ctrl-C stops every port as
// several ports do. SIGTERM and SIGHUP are passed on at once. A pass
// refused for its command line or files (exit 2, 6) ends the station:
// every card would be refused alike.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "app/station_view.h"

struct StationRequest {
    // The program and the arguments of every card's pass; each also gets
    // --batch --json --device=DEVICE (and --trace=FILE.PORT.N).
    std::vector<std::string> command;
    // The probe of a port: it gets --device=DEVICE and writes one JSON
    // object of event "port".
    std::vector<std::string> probe;
    std::vector<std::string> devices;
    std::string trace;     // --trace=FILE, "" for none
    bool json = false;     // the passes' events go out too, each with its card
    std::string json_path; // into this file; "" for standard output
    int look_ms = 1000;    // a port is looked at this often
    int kill_after_ms = 5000;
    bool draw_in_place = false; // rows redrawn on a terminal (err)
    bool bell = false;          // err is a terminal: BEL once a card, twice on failure
    bool udev = true;           // woken by udev's monitor when a tty comes or goes
    std::FILE* err = stderr;
};

// Runs until ended; the exit status: 0 when no card failed, else the
// status of the first card that failed; 128+N when ended by SIGTERM or
// SIGHUP. ports, when given, gets each port's record at the end.
int run_station(const StationRequest& request, std::vector<StationPort>* ports = nullptr);

// An event line of a card's pass with its card number added.
std::string event_with_card(const std::string& line, int card);
