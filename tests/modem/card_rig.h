// A simulated PC with a modem card of one family on COM2 (16550A, line 3),
// the sample files, and one upgrade pass run the way the upgrade loop runs
// it: attach, old identification, flow control, the script, the new
// identification, close.
#pragma once

#include <memory>
#include <string>

#include "sim/modem_card.h"
#include "sim/pc_assembly.h"
#include "tests/modem/images.h"
#include "tests/modem/rig.h"

namespace rig {

inline std::string sample(const std::string& name) {
    return std::string(FW_SAMPLES_DIR) + "/" + name;
}

struct PassResult {
    int attach = 0;     // open_modem
    int status = 0;     // the last modem_acmdd result
    int steps = 0;      // steps run
    std::string old_id; // n_ati3 before the script
    std::string new_id; // n_ati3 after it
};

struct CardRig {
    explicit CardRig(int type, const sim::CardFaults& faults = {}) {
        reset_tool();
        sim::SimPcConfig cfg;
        cfg.card_type = type;
        cfg.faults = faults;
        pc = std::make_unique<sim::SimPc>(m, cfg);
        saction = static_cast<int16_t>(type);
        action = static_cast<int16_t>(sim::action_of_type(type));
        m.on_no_key = [this] { return ++keys_asked, ' '; };
    }
    ~CardRig() {
        deinitport(2);
        modem_reset_for_tests();
        serial_reset_for_tests();
    }
    CardRig(const CardRig&) = delete;
    CardRig& operator=(const CardRig&) = delete;

    void files(const std::string& fw, const std::string& init = "") {
        copy_text(file3_name, TEXT_SIZE, fw.c_str());
        copy_text(file2_name, TEXT_SIZE, init.empty() ? "NONE" : init.c_str());
        loadini_on = init.empty() ? 0 : 1;
    }

    // One pass; with_new_id reads the new identification also where the
    // upgrade loop does not (family 4).
    PassResult pass(bool with_new_id = false) {
        PassResult r;
        isdn_on = 0;
        r.attach = open_modem(2);
        if (r.attach != 0) return r;
        if (isdn_on == 0) check_modem(3);
        r.old_id = n_ati3;
        setflwctl(2);
        for (;;) {
            r.status = modem_acmdd(r.steps++);
            if (r.status == -1 || r.status == -2 || r.status == -4) break;
        }
        if (r.status == -1 && isdn_on < 2 && (action < 4 || with_new_id)) check_modem(4);
        r.new_id = n_ati3;
        close_modem(2);
        return r;
    }

    sim::ModemCard& card() { return pc->card(); }
    sim::SerialLine& line() { return pc->line(); }

    // True when every byte of the image is in the card's flash (or, with
    // ram, its loader RAM), and the bytes between them are erased.
    ::testing::AssertionResult holds(const images::Image& img, bool ram = false) {
        const std::vector<uint8_t>& mem = ram ? card().ram() : card().flash();
        const uint32_t base = ram ? card().ram_base() : card().flash_base();
        if (img.empty()) return ::testing::AssertionFailure() << "empty image";
        const uint32_t lo = img.begin()->first, hi = img.rbegin()->first;
        for (uint32_t a = lo; a <= hi; ++a) {
            if (a < base || a - base >= mem.size())
                return ::testing::AssertionFailure() << "address outside: " << a;
            const auto it = img.find(a);
            const uint8_t want = it == img.end() ? 0xFF : it->second;
            if (mem[a - base] != want) {
                char at[64];
                std::snprintf(at, sizeof at, "at 0x%X: 0x%02X, want 0x%02X", a, mem[a - base],
                              want);
                return ::testing::AssertionFailure() << at;
            }
        }
        return ::testing::AssertionSuccess();
    }

    // What the tool sent between the first sent text from and the next
    // sent text to after it ("" for the end).
    std::string sent_between(const std::string& from, const std::string& to) {
        const std::string s = line().sent_text();
        const size_t a = s.find(from);
        if (a == std::string::npos) return "<no " + from + ">";
        const size_t b = to.empty() ? std::string::npos : s.find(to, a + from.size());
        return s.substr(a + from.size(),
                        b == std::string::npos ? std::string::npos : b - a - from.size());
    }

    sim::SimMachine m;
    std::unique_ptr<sim::SimPc> pc;
    int keys_asked = 0;
};

} // namespace rig
