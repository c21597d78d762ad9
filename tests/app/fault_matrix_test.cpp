// The whole program against a card of each chipset family that does not
// go along. Every pass ends in the box that belongs to the fault within a
// bounded virtual time, with the port closed, the line's vector and both
// 8259 masks as they were, and the main window whole again once the box
// has closed. Where a wait has no end of its own, the operator ends it.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "modem/status.h"
#include "serial/driver.h"
#include "tests/app/loop_rig.h"

namespace {

constexpr uint64_t MS = sim::NS_PER_MS;
constexpr uint64_t S = sim::NS_PER_S;
constexpr int ENTER = 13;
constexpr int ESC = 27;
constexpr int VECTOR = 0x0B; // line 3 on the master
constexpr int MAIN_TOP = 2, STATUS_ROW = 21, CAUTION_ROW = 22;
// Longest run of any case: the carrier wait and the resend loop add a
// minute of the operator's time to an upgrade of about half a minute.
constexpr uint64_t LIMIT_NS = 600 * S;

std::string sample(const char* name) {
    return std::string(FW_SOURCE_DIR "/samples/") + name;
}

// What the driver borrows from the machine while the port is open.
struct Borrowed {
    isr_t vector = nullptr;
    uint8_t master_mask = 0, slave_mask = 0;
    bool operator==(const Borrowed&) const = default;
};

Borrowed borrowed(sim::SimMachine& m) {
    return {m.vector(VECTOR), m.pic().master().imr, m.pic().slave().imr};
}

// Open as the driver sees it, or as the UART shows it: interrupts enabled
// or OUT2 (which gates its request line) on.
bool port_open(LoopRig& r) {
    return com_slots[1].open || r.pc->uart().ier() != 0 || (r.pc->uart().mcr() & 0x08);
}

bool on_screen(const sim::SimMachine& m, const std::string& text) {
    for (int r = 0; r < 25; ++r)
        if (m.row_text(r).find(text) != std::string::npos) return true;
    return false;
}

// The main window and the caution line, cell by cell, without the status
// line and the identification texts (both change with the pass).
std::vector<uint16_t> window_cells(const sim::SimMachine& m) {
    std::vector<uint16_t> cells;
    for (int r = MAIN_TOP; r <= CAUTION_ROW; ++r) {
        if (r == STATUS_ROW) continue;
        const int w = r - MAIN_TOP;
        const bool id_row = w == 11 || w == 13 || w == 15 || w == 17;
        for (int c = 0; c < 80; ++c) {
            if (id_row && c >= 17 && c < 67) continue;
            const screen_cell cell = m.cell(r, c);
            cells.push_back(static_cast<uint16_t>(cell.ch | cell.attr << 8));
        }
    }
    return cells;
}

// Runs fn every 5 ms of virtual time until it returns true.
void watch(sim::SimMachine& m, std::function<bool()> fn) {
    using Step = std::function<void()>;
    auto step = std::make_shared<Step>();
    std::weak_ptr<Step> self = step;
    *step = [&m, fn, self] {
        if (fn()) return;
        if (auto s = self.lock()) m.after(5 * MS, [s] { (*s)(); });
    };
    m.after(5 * MS, [step] { (*step)(); });
}

// ATTACH_ERROR is the error box after an attach that opened the port and
// did not recognise the card.
enum class Box { SUCCESS, ERROR, ATTACH_ERROR, WRONG_IC, POWER_CYCLE, NONE };

const char* box_text(Box b) {
    switch (b) {
    case Box::SUCCESS:
        return "UPGRADE SUCCESSFUL!!";
    case Box::ERROR:
    case Box::ATTACH_ERROR:
        return "UPGRADE ERROR !!";
    case Box::WRONG_IC:
        return "Wrong IC TYPE !!";
    case Box::POWER_CYCLE:
        return "Please Turn Power Off .. On";
    case Box::NONE:
        break;
    }
    return "(no box)";
}

// The operator's part.
enum class Operator {
    NONE,
    KEY_IN_CARRIER_WAIT, // a key a minute after the flash was programmed, DCD still up
    ESC_IN_RESENDS,      // ESC half a minute into the firmware transfer
    ESC_AFTER_HANGUP,    // ESC two seconds after the line went dead
};

struct Case {
    const char* name;
    int type;
    void (*faults)(sim::CardFaults&);
    Box expect;
    Operator op = Operator::NONE;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name << " on TYPE " << c.type;
}

std::vector<std::string> args_of(int type) {
    switch (type) {
    case 1:
        return {"TYPE=1", "FILE=" + sample("TI_FW.HEX")};
    case 2:
        return {"TYPE=2", "FILE=" + sample("RCFW.S37")};
    case 3:
        return {"TYPE=3", "FILE=" + sample("ISDNFW.ABS"), "IFILE=" + sample("ISDNINI.ABS")};
    default:
        return {"TYPE=4", "FILE=" + sample("LTFW.HEX"), "IFILE=" + sample("FLASHLDR.HEX")};
    }
}

// What one run saw.
struct Seen {
    Box box = Box::NONE;
    bool timed_out = false;
    int exit_status = -2;
    uint64_t box_ns = 0;
    bool attach_failed = false; // the first pass's attach opened the port and failed
    bool port_open_at_box = false;
    bool same_at_box = false; // vector and masks as before, at the box
    bool same_at_end = false; // and at the end of the program
    bool port_open_at_end = true;
    bool looked_after_box = false;
    bool box_gone = false;
    bool window_restored = false;
    uint64_t key_ns = 0;  // when the operator stepped in
    size_t keys_left = 0; // keys the program never read
    bool user_break = false;
    bool card_upgraded = false; // the card runs the new, complete firmware
    int stop_keys = 0;          // keys asked by "Stop!! Press any key ...."
    int other_waits = 0;        // keys asked for anything else
    std::string reason;         // the engine's last status text as the box opened
};

void arm_operator(LoopRig& r, Operator op, Seen& seen) {
    switch (op) {
    case Operator::NONE:
        return;
    case Operator::KEY_IN_CARRIER_WAIT:
        watch(r.m, [&r, &seen] {
            if (r.pc->card().state().programmings == 0 || !r.pc->line().dcd()) return false;
            seen.key_ns = r.m.now_ns() + 60 * S;
            r.m.key_at(seen.key_ns, 'q');
            return true;
        });
        return;
    case Operator::ESC_IN_RESENDS:
        watch(r.m, [&r, &seen] {
            if (r.pc->card().state().mode != "loader") return false;
            seen.key_ns = r.m.now_ns() + 30 * S;
            r.m.key_at(seen.key_ns, ESC);
            return true;
        });
        return;
    case Operator::ESC_AFTER_HANGUP:
        watch(r.m, [&r, &seen] {
            if (!r.pc->card().state().hung_up) return false;
            seen.key_ns = r.m.now_ns() + 2 * S;
            r.m.key_at(seen.key_ns, ESC);
            return true;
        });
        return;
    }
}

// The program with the case's card. The first box is read and answered
// AGAIN (the power-cycle box with any key); a second later, while the loop
// waits before the next pass, the screen is looked at and the operator
// switches the card off, so that the next pass ends with a failed attach,
// answered NO: the program ends.
Seen run_case(const Case& c, uint64_t limit_ns) {
    LoopRig r;
    Seen seen;
    if (r.start(args_of(c.type)) != 0) return seen;
    sim::SimPcConfig cfg;
    cfg.card_type = c.type;
    c.faults(cfg.faults);
    r.add_pc(cfg);
    r.pc->line().set_logging(false);
    const Borrowed before = borrowed(r.m);
    r.m.keys({ENTER, ENTER, ENTER, ENTER, ENTER, ENTER}); // the parameter screen as it is
    r.m.set_time_limit_ns(limit_ns);

    // The window as the attach begins: fields filled in, no box, no caution.
    std::vector<uint16_t> cells_before;
    watch(r.m, [&] {
        if (r.m.row_text(STATUS_ROW).find("Init Modem NOW!!") == std::string::npos) return false;
        cells_before = window_cells(r.m);
        return true;
    });
    arm_operator(r, c.op, seen);

    auto look_after_box = [&] {
        r.m.after(1 * S, [&] {
            seen.looked_after_box = true;
            seen.box_gone = !on_screen(r.m, box_text(seen.box)) &&
                            !on_screen(r.m, "Upgrade another card?!") &&
                            !on_screen(r.m, " MESSAGE ");
            seen.window_restored = !cells_before.empty() && window_cells(r.m) == cells_before;
            r.pc->card().faults().silent = true;
        });
    };
    int again_keys = 0;
    bool first = true;
    r.m.on_no_key = [&]() -> int {
        const bool outcome = on_screen(r.m, "Upgrade another card?!");
        const bool power = on_screen(r.m, box_text(Box::POWER_CYCLE));
        if (first && (outcome || power)) {
            first = false;
            seen.box_ns = r.m.now_ns();
            seen.box = power ? Box::POWER_CYCLE : Box::NONE;
            for (Box b : {Box::SUCCESS, Box::ERROR, Box::WRONG_IC})
                if (outcome && on_screen(r.m, box_text(b))) seen.box = b;
            seen.attach_failed = Modem < 0;
            if (seen.box == Box::ERROR && seen.attach_failed) seen.box = Box::ATTACH_ERROR;
            seen.port_open_at_box = port_open(r);
            seen.same_at_box = borrowed(r.m) == before;
            const sim::CardState st = r.pc->card().state();
            seen.card_upgraded = st.firmware_valid && st.version == "V2.10";
            seen.reason = modem_shown_last();
            if (power) {
                look_after_box();
                return ' ';
            }
        }
        if (outcome && again_keys < 3) {
            if (++again_keys < 3) return KEY_RIGHT_CODE; // AGAIN is the third button
            look_after_box();
            return ENTER;
        }
        if (outcome) return ENTER; // NO, the first button
        if (r.m.row_text(STATUS_ROW).find("Stop!! Press any key ....") != std::string::npos) {
            ++seen.stop_keys;
            return ' ';
        }
        if (++seen.other_waits > 10) throw sim::KeyScriptEnd();
        return ' ';
    };
    try {
        seen.exit_status = r.run();
    } catch (const sim::TimeLimit&) {
        seen.timed_out = true;
    }
    seen.same_at_end = borrowed(r.m) == before;
    seen.port_open_at_end = port_open(r);
    seen.keys_left = r.m.keys_left();
    for (int i = 0; i < modem_shown_count(); ++i)
        if (std::string(modem_shown(i)) == "USER break") seen.user_break = true;
    std::printf("%-20s TYPE %d: %-28s%-10s after %6.1f s of virtual time, card %s\n", c.name,
                c.type, box_text(seen.box), seen.box == Box::ATTACH_ERROR ? " (attach)" : "",
                static_cast<double>(seen.box_ns) / 1e9,
                seen.card_upgraded ? "upgraded" : "not upgraded");
    if (seen.box == Box::ERROR || seen.box == Box::WRONG_IC)
        std::printf("%-20s         why: %s\n", "", seen.reason.c_str());
    return seen;
}

void none(sim::CardFaults&) {}

// Byte positions count the bytes of a transfer; transfer 1 is the loader
// or initialisation file where the family takes one (TYPE 2, 3, 4), 2 the
// firmware after it.
const Case CASES[] = {
    {"Healthy", 1, none, Box::SUCCESS},
    {"Healthy", 2, none, Box::SUCCESS},
    {"Healthy", 3, none, Box::SUCCESS},
    {"Healthy", 4, none, Box::SUCCESS},

    {"Silent", 1, [](sim::CardFaults& f) { f.silent = true; }, Box::ATTACH_ERROR},
    {"Silent", 2, [](sim::CardFaults& f) { f.silent = true; }, Box::ATTACH_ERROR},
    {"Silent", 3, [](sim::CardFaults& f) { f.silent = true; }, Box::ATTACH_ERROR},
    {"Silent", 4, [](sim::CardFaults& f) { f.silent = true; }, Box::ATTACH_ERROR},

    {"Slow10ms", 1, [](sim::CardFaults& f) { f.slow_ns = 10 * MS; }, Box::SUCCESS},
    {"Slow10ms", 2, [](sim::CardFaults& f) { f.slow_ns = 10 * MS; }, Box::SUCCESS},
    {"Slow10ms", 3, [](sim::CardFaults& f) { f.slow_ns = 10 * MS; }, Box::SUCCESS},
    {"Slow10ms", 4, [](sim::CardFaults& f) { f.slow_ns = 10 * MS; }, Box::SUCCESS},
    {"Slow50ms", 1, [](sim::CardFaults& f) { f.slow_ns = 50 * MS; }, Box::SUCCESS},
    {"Slow50ms", 2, [](sim::CardFaults& f) { f.slow_ns = 50 * MS; }, Box::SUCCESS},
    {"Slow50ms", 3, [](sim::CardFaults& f) { f.slow_ns = 50 * MS; }, Box::SUCCESS},
    // A card that confirms a streamed transfer ("Boot>", "<Y/N>") late,
    // once it has written its last block, is waited for.
    {"Slow200ms", 1, [](sim::CardFaults& f) { f.slow_ns = 200 * MS; }, Box::SUCCESS},
    {"Slow200ms", 3, [](sim::CardFaults& f) { f.slow_ns = 200 * MS; }, Box::SUCCESS},
    {"ConfirmLate300ms", 1, [](sim::CardFaults& f) { f.confirm_late_ns = 300 * MS; }, Box::SUCCESS},
    {"ConfirmLate600ms", 1, [](sim::CardFaults& f) { f.confirm_late_ns = 600 * MS; }, Box::SUCCESS},
    {"ConfirmLate1500ms", 1, [](sim::CardFaults& f) { f.confirm_late_ns = 1500 * MS; },
     Box::SUCCESS},
    {"ConfirmLate9s", 1, [](sim::CardFaults& f) { f.confirm_late_ns = 9 * S; }, Box::SUCCESS},
    {"ConfirmLate600ms", 3, [](sim::CardFaults& f) { f.confirm_late_ns = 600 * MS; }, Box::SUCCESS},
    {"ConfirmLate9s", 3, [](sim::CardFaults& f) { f.confirm_late_ns = 9 * S; }, Box::SUCCESS},
    // Later than the 10 s a card is given: the step fails.
    {"ConfirmLate12s", 1, [](sim::CardFaults& f) { f.confirm_late_ns = 12 * S; }, Box::ERROR},
    {"ConfirmLate12s", 3, [](sim::CardFaults& f) { f.confirm_late_ns = 12 * S; }, Box::ERROR},
    // The loader lines go to the card's command interpreter, which echoes
    // them; the answer reader ends 20 ms after the echo, so an answer later
    // than that is not read and the transfer stops unacknowledged.
    {"Slow50ms", 4, [](sim::CardFaults& f) { f.slow_ns = 50 * MS; }, Box::ERROR},
    // Later than the 3 s pause and the 6 s answer wait of the probe.
    {"Slow10s", 1, [](sim::CardFaults& f) { f.slow_ns = 10 * S; }, Box::ATTACH_ERROR},
    {"Slow10s", 2, [](sim::CardFaults& f) { f.slow_ns = 10 * S; }, Box::ATTACH_ERROR},
    {"Slow10s", 3, [](sim::CardFaults& f) { f.slow_ns = 10 * S; }, Box::ATTACH_ERROR},
    {"Slow10s", 4, [](sim::CardFaults& f) { f.slow_ns = 10 * S; }, Box::ATTACH_ERROR},

    {"BootAtStart", 1, [](sim::CardFaults& f) { f.boot_at_start = true; }, Box::SUCCESS},
    {"WrongChip", 2, [](sim::CardFaults& f) { f.wrong_chip = true; }, Box::WRONG_IC},
    {"DefaultDriver", 3, [](sim::CardFaults& f) { f.default_driver = true; }, Box::POWER_CYCLE},
    {"EraseOffer", 3, [](sim::CardFaults& f) { f.erase_offer = true; }, Box::SUCCESS},
    {"RomLoader", 4, [](sim::CardFaults& f) { f.rom_loader = true; }, Box::SUCCESS},

    {"Nok2Once", 4,
     [](sim::CardFaults& f) {
         f.nok.push_back({7, 2, 1, false});
     },
     Box::SUCCESS},
    {"Nok3InLoaderOnce", 4,
     [](sim::CardFaults& f) {
         f.nok.push_back({5, 3, 1, true});
     },
     Box::SUCCESS},
    {"NokEveryLine3Times", 4,
     [](sim::CardFaults& f) {
         f.nok.push_back({0, 2, 3, false});
     },
     Box::SUCCESS},
    {"Nok3Always", 4,
     [](sim::CardFaults& f) {
         f.nok.push_back({3, 3, -1, false});
     },
     Box::ERROR, Operator::ESC_IN_RESENDS},

    // CTS low for 1 s delays a line; for 11 s it outlasts the 10 s a line
    // may take, and the rest of the word is dropped.
    {"CtsLow1s", 1,
     [](sim::CardFaults& f) {
         f.cts_low_at_byte = 3000;
         f.cts_low_ns = 1 * S;
     },
     Box::SUCCESS},
    {"CtsLow1s", 2,
     [](sim::CardFaults& f) {
         f.cts_low_at_byte = 3000;
         f.cts_low_ns = 1 * S;
     },
     Box::SUCCESS},
    {"CtsLow1s", 3,
     [](sim::CardFaults& f) {
         f.cts_low_at_byte = 3000;
         f.cts_low_ns = 1 * S;
     },
     Box::SUCCESS},
    {"CtsLow1s", 4,
     [](sim::CardFaults& f) {
         f.cts_low_at_byte = 3000;
         f.cts_low_ns = 1 * S;
         f.fault_transfer = 2;
     },
     Box::SUCCESS},
    {"CtsLow11s", 1,
     [](sim::CardFaults& f) {
         f.cts_low_at_byte = 3000;
         f.cts_low_ns = 11 * S;
     },
     Box::ERROR},
    {"CtsLow11s", 2,
     [](sim::CardFaults& f) {
         f.cts_low_at_byte = 3000;
         f.cts_low_ns = 11 * S;
     },
     Box::ERROR},
    {"CtsLow11s", 3,
     [](sim::CardFaults& f) {
         f.cts_low_at_byte = 3000;
         f.cts_low_ns = 11 * S;
     },
     Box::ERROR},
    {"CtsLow11s", 4,
     [](sim::CardFaults& f) {
         f.cts_low_at_byte = 3000;
         f.cts_low_ns = 11 * S;
         f.fault_transfer = 2;
     },
     Box::SUCCESS},

    // A record that lost a byte or has a flipped bit is refused; the
    // acknowledged protocol sends it again.
    {"DropRx", 1, [](sim::CardFaults& f) { f.drop_rx = {3000}; }, Box::ERROR},
    {"DropRx", 2, [](sim::CardFaults& f) { f.drop_rx = {3000}; }, Box::ERROR},
    {"DropRx", 3, [](sim::CardFaults& f) { f.drop_rx = {3000}; }, Box::ERROR},
    {"DropRx", 4, [](sim::CardFaults& f) { f.drop_rx = {3000}; }, Box::SUCCESS},
    {"CorruptRx", 1, [](sim::CardFaults& f) { f.corrupt_rx = {3000}; }, Box::ERROR},
    {"CorruptRx", 2, [](sim::CardFaults& f) { f.corrupt_rx = {3000}; }, Box::ERROR},
    {"CorruptRx", 3, [](sim::CardFaults& f) { f.corrupt_rx = {3000}; }, Box::ERROR},
    {"CorruptRx", 4, [](sim::CardFaults& f) { f.corrupt_rx = {3000}; }, Box::SUCCESS},
    // The card's bytes from power-up: 0-3 echo the probe "AAT", CR; 6 is
    // the O of its "OK".
    {"CorruptEcho", 1, [](sim::CardFaults& f) { f.corrupt_tx = {1}; }, Box::SUCCESS},
    {"CorruptEcho", 2, [](sim::CardFaults& f) { f.corrupt_tx = {1}; }, Box::SUCCESS},
    {"CorruptEcho", 3, [](sim::CardFaults& f) { f.corrupt_tx = {1}; }, Box::SUCCESS},
    {"CorruptEcho", 4, [](sim::CardFaults& f) { f.corrupt_tx = {1}; }, Box::SUCCESS},
    {"CorruptProbeOk", 1, [](sim::CardFaults& f) { f.corrupt_tx = {6}; }, Box::ATTACH_ERROR},
    {"CorruptProbeOk", 2, [](sim::CardFaults& f) { f.corrupt_tx = {6}; }, Box::ATTACH_ERROR},
    {"CorruptProbeOk", 3, [](sim::CardFaults& f) { f.corrupt_tx = {6}; }, Box::ATTACH_ERROR},
    {"CorruptProbeOk", 4, [](sim::CardFaults& f) { f.corrupt_tx = {6}; }, Box::ATTACH_ERROR},

    {"DcdStuck", 2, [](sim::CardFaults& f) { f.dcd_stuck = true; }, Box::SUCCESS,
     Operator::KEY_IN_CARRIER_WAIT},
    {"DcdStuck", 4, [](sim::CardFaults& f) { f.dcd_stuck = true; }, Box::SUCCESS,
     Operator::KEY_IN_CARRIER_WAIT},

    // The line goes dead (nothing heard, CTS, DSR and DCD down) a few
    // thousand bytes into a transfer: a line that cannot queue a byte in
    // its whole line time fails a streamed or paced transfer, three lines
    // without an answer fail an acknowledged one. In the paced transfer
    // the operator's ESC ends it sooner.
    {"Hangup", 1, [](sim::CardFaults& f) { f.hangup_at_byte = 3000; }, Box::ERROR},
    {"Hangup", 2,
     [](sim::CardFaults& f) {
         f.hangup_at_byte = 3000;
         f.fault_transfer = 2;
     },
     Box::ERROR},
    {"HangupThenEsc", 2,
     [](sim::CardFaults& f) {
         f.hangup_at_byte = 3000;
         f.fault_transfer = 2;
     },
     Box::ERROR, Operator::ESC_AFTER_HANGUP},
    {"HangupInit", 3, [](sim::CardFaults& f) { f.hangup_at_byte = 3000; }, Box::ERROR},
    {"Hangup", 3,
     [](sim::CardFaults& f) {
         f.hangup_at_byte = 3000;
         f.fault_transfer = 2;
     },
     Box::ERROR},
    {"HangupInit", 4, [](sim::CardFaults& f) { f.hangup_at_byte = 3000; }, Box::ERROR},
    {"Hangup", 4,
     [](sim::CardFaults& f) {
         f.hangup_at_byte = 3000;
         f.fault_transfer = 2;
     },
     Box::ERROR},
};

std::string case_name(const ::testing::TestParamInfo<Case>& i) {
    return std::string(i.param.name) + "_Type" + std::to_string(i.param.type);
}

// Everything a run must show for its case.
void expect_outcome(const Case& c, const Seen& s, uint64_t limit_ns) {
    ASSERT_FALSE(s.timed_out) << "no box within " << limit_ns / S << " s of virtual time";
    EXPECT_EQ(box_text(s.box), std::string(box_text(c.expect)));
    EXPECT_EQ(s.other_waits, 0) << "the program waited for a key it should not need";
    // A failed script says which step failed and why, last before the box.
    if (c.expect == Box::ERROR || c.expect == Box::WRONG_IC) {
        EXPECT_NE(s.reason.find(" failed: "), std::string::npos) << s.reason;
    }
    // Success is reported for a card that runs the new firmware, and only then.
    if (c.expect == Box::SUCCESS || c.expect == Box::ERROR || c.expect == Box::ATTACH_ERROR) {
        EXPECT_EQ(s.card_upgraded, c.expect == Box::SUCCESS);
    }

    // The port is closed before the box; only a failed attach leaves it
    // open, until the next pass or the end of the program.
    EXPECT_EQ(s.port_open_at_box, s.attach_failed);
    EXPECT_EQ(s.same_at_box, !s.attach_failed);
    EXPECT_EQ(s.attach_failed, c.expect == Box::ATTACH_ERROR);

    ASSERT_TRUE(s.looked_after_box);
    EXPECT_TRUE(s.box_gone);
    EXPECT_TRUE(s.window_restored) << "the main window differs from before the pass";

    EXPECT_EQ(s.exit_status, 0);
    EXPECT_FALSE(s.port_open_at_end);
    EXPECT_TRUE(s.same_at_end);

    if (c.op != Operator::NONE) {
        // The wait went on until the operator stepped in, and no longer.
        ASSERT_NE(s.key_ns, 0u) << "the operator's moment never came";
        EXPECT_GT(s.box_ns, s.key_ns);
        EXPECT_LT(s.box_ns, s.key_ns + 60 * S);
        EXPECT_EQ(s.keys_left, 0u);
        EXPECT_EQ(s.user_break, c.op != Operator::KEY_IN_CARRIER_WAIT);
    }
}

class FaultMatrix : public ::testing::TestWithParam<Case> {};

TEST_P(FaultMatrix, EndsInItsBoxWithThePortAndScreenRestored) {
    expect_outcome(GetParam(), run_case(GetParam(), LIMIT_NS), LIMIT_NS);
}

INSTANTIATE_TEST_SUITE_P(Cards, FaultMatrix, ::testing::ValuesIn(CASES), case_name);

} // namespace
