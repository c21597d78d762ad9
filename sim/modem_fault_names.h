// Fault knobs of the simulated cards by name, as the command lines of the
// demo (--sim-fault=) and of modemsim (--fault=) give them.
#pragma once

#include <string>

#include "sim/modem_card.h"

namespace sim {

// A comma-separated list such as "slow=200,nok2=7,hangup=5000". Unknown
// names and bad values give false with the reason in error; faults already
// read stay set.
bool parse_card_faults(const std::string& list, CardFaults& faults, std::string& error);
// The accepted names, for usage texts.
std::string card_fault_names();

} // namespace sim
