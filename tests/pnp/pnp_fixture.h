// A simulated PC with the Plug and Play ports and a few helpers to read the
// port transcript.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "pnp/pnp.h"
#include "sim/pnp_bus.h"
#include "sim/sim_machine.h"

namespace pnp_test {

using RegWrites = std::vector<std::pair<uint8_t, uint8_t>>;

inline RegWrites reg_writes(const std::vector<sim::PnpBus::RegWrite>& w, size_t from = 0) {
    RegWrites out;
    for (size_t i = from; i < w.size(); ++i)
        out.emplace_back(w[i].reg, w[i].value);
    return out;
}

// Index in the register writes just after the last Wake[0]+Set RD_DATA pair
// of the isolation run (the writes that follow belong to configuration).
inline size_t after_isolation(const std::vector<sim::PnpBus::RegWrite>& w) {
    size_t at = 0;
    for (size_t i = 0; i + 1 < w.size(); ++i)
        if (w[i].reg == 0x03 && w[i].value == 0 && w[i + 1].reg == 0x00) at = i + 2;
    return at;
}

// Text before the checksum, then the card's checksum byte in lower-case hex.
inline std::string with_checksum(const std::string& head, const sim::PnpSerialId& id) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%x", id[8]);
    return head + buf;
}

struct PnpTest : ::testing::Test {
    sim::SimMachine m;
    sim::PnpBus bus{m};
    PnpTest() { pnp_reset_for_tests(); }
};

} // namespace pnp_test
