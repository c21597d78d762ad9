// What the station knows of each port (its counts, the card being
// upgraded, what it waits for) and how it shows it: the row per port
// redrawn on a terminal, the line per card, the table at the end.
#pragma once

#include <string>
#include <vector>

#include "app/multi_view.h"
#include "app/station_card.h"

struct StationPort {
    std::string device; // as given to --device=
    std::string port;   // its name in the events
    CardWatch watch;
    int card = 0; // the number of the card being (or last) upgraded, from 1
    int done = 0, failed = 0, skipped = 0;
    std::string last;      // the last card's result ("success", "error (1)"), "" before one
    PortRun run;           // the card being upgraded, or the last one
    bool passing = false;  // a card's pass runs
    bool ended = false;    // takes no next card
    std::string held_by;   // who holds the port, when a look found it held
    int first_failure = 0; // the exit status of the port's first failed card, 0 for none
    double failed_at = 0;  // when it ended
};

// How a card's pass ended, for the counts: "done", "failed" or "skipped"
// (its outcome found the card current).
const char* card_count(const PortRun& run);

// What the port does now: "insert card", "remove card", the pass's
// step, "ended"...
std::string port_doing(const StationPort& p);

std::string station_header(size_t width);
// port, card, done, failed, skipped, last result, modem, bar, doing.
std::string station_row(const StationPort& p, size_t width);

// The line of a card once its pass is over: "pts/3 card 2: success V1.00
// -> V2.10 in 12.3 s", a failure's reason after it.
std::string card_line(const StationPort& p);

// The table at the end: each port's counts and last result, the totals
// and the exit status.
std::string station_summary(const std::vector<StationPort>& ports, int status,
                            const std::string& ended_by);
