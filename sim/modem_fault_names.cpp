#include "sim/modem_fault_names.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>

namespace sim {

namespace {

// A whole decimal number >= 0.
bool number(const std::string& text, int64_t& out) {
    if (text.empty() || text.size() > 12) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    out = std::strtoll(text.c_str(), nullptr, 10);
    return true;
}

bool one_fault(const std::string& item, CardFaults& f, std::string& error) {
    const size_t eq = item.find('=');
    const std::string name = item.substr(0, eq);
    const std::string value = eq == std::string::npos ? "" : item.substr(eq + 1);
    int64_t n = 0;
    const bool has_number = number(value, n);
    auto need = [&](bool ok) {
        if (!ok) error = "fault " + name + " needs a number: " + item;
        return ok;
    };
    // A fault that is only on or off takes no value: "silent=banana" is a
    // mistake, not a silent card.
    static const char* const FLAGS[] = {"silent", "wrong-chip", "default-driver", "erase-offer",
                                        "boot",   "rom-loader", "dcd-stuck",      "nok-always"};
    for (const char* flag : FLAGS)
        if (name == flag && eq != std::string::npos) {
            error = "fault " + name + " takes no value: " + item;
            return false;
        }
    if (name == "silent")
        f.silent = true;
    else if (name == "wrong-chip")
        f.wrong_chip = true;
    else if (name == "default-driver")
        f.default_driver = true;
    else if (name == "erase-offer")
        f.erase_offer = true;
    else if (name == "boot")
        f.boot_at_start = true;
    else if (name == "rom-loader")
        f.rom_loader = true;
    else if (name == "dcd-stuck")
        f.dcd_stuck = true;
    else if (name == "nok-always")
        f.nok.push_back(NokFault{0, 2, -1, false});
    else if (name == "nok2" || name == "nok3") {
        if (!need(has_number)) return false;
        f.nok.push_back(NokFault{static_cast<int>(n), name == "nok2" ? 2 : 3, 1, false});
    } else if (name == "slow") {
        if (!need(has_number)) return false;
        f.slow_ns = static_cast<uint64_t>(n) * 1000000u;
    } else if (name == "confirm-late") {
        if (!need(has_number)) return false;
        f.confirm_late_ns = static_cast<uint64_t>(n) * 1000000u;
    } else if (name == "cts-low") {
        // cts-low=BYTE:MS
        const size_t colon = value.find(':');
        int64_t ms = 0;
        if (colon == std::string::npos || !number(value.substr(0, colon), n) ||
            !number(value.substr(colon + 1), ms)) {
            error = "fault cts-low needs BYTE:MS: " + item;
            return false;
        }
        f.cts_low_at_byte = n;
        f.cts_low_ns = static_cast<uint64_t>(ms) * 1000000u;
    } else if (name == "stall") {
        // stall=LINE:MS
        const size_t colon = value.find(':');
        int64_t ms = 0;
        if (colon == std::string::npos || !number(value.substr(0, colon), n) || n < 1 ||
            n > INT32_MAX || !number(value.substr(colon + 1), ms)) {
            error = "fault stall needs LINE:MS (LINE from 1): " + item;
            return false;
        }
        f.stall_line = static_cast<int>(n);
        f.stall_ns = static_cast<uint64_t>(ms) * 1000000u;
    } else if (name == "drop") {
        if (!need(has_number)) return false;
        f.drop_rx.push_back(n);
    } else if (name == "corrupt") {
        if (!need(has_number)) return false;
        f.corrupt_rx.push_back(n);
    } else if (name == "hangup") {
        if (!need(has_number)) return false;
        f.hangup_at_byte = n;
    } else {
        error = "unknown fault: " + name;
        return false;
    }
    return true;
}

} // namespace

bool parse_card_faults(const std::string& list, CardFaults& faults, std::string& error) {
    size_t start = 0;
    while (start <= list.size()) {
        const size_t comma = list.find(',', start);
        const std::string item = list.substr(start, comma - start);
        if (!item.empty() && !one_fault(item, faults, error)) return false;
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return true;
}

std::string card_fault_names() {
    return "silent, wrong-chip, default-driver, erase-offer, boot, rom-loader, dcd-stuck, "
           "nok-always, nok2=LINE, nok3=LINE, stall=LINE:MS, slow=MS, confirm-late=MS, "
           "cts-low=BYTE:MS, drop=BYTE, corrupt=BYTE, hangup=BYTE";
}

} // namespace sim
